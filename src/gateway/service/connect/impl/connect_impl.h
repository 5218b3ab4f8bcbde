#pragma once

// The Connect service implementation: which devices the gateway talks to.
// It keeps no state of its own; the device list, the reconnection list, the
// accept filter, the pending list, the slave table and the status subscribers
// live in the DeviceManager. Knows nothing of gRPC: the wrapper and the master
// link call the same object.

#include <memory>

#include "absl/status/statusor.h"
#include "gateway/service/stream.h"
#include "orvelin/service/connect/connect.pb.h"
#include "proto/device/device_manager.h"

namespace gateway::service::connect::impl {

namespace pb = ::ruvo::connect;

class ConnectImpl {
 public:
  virtual ~ConnectImpl() = default;
  virtual absl::StatusOr<pb::AddAsyncConnectionResponse> AddAsyncConnection(
      const pb::AddAsyncConnectionRequest& request) = 0;
  virtual absl::StatusOr<pb::ConnectResponse> Connect(const pb::ConnectRequest& request) = 0;
  virtual absl::StatusOr<pb::DeleteAsyncConnectionResponse> DeleteAsyncConnection(
      const pb::DeleteAsyncConnectionRequest& request) = 0;
  virtual absl::StatusOr<pb::DisableSSLResponse> DisableSSL(const pb::DisableSSLRequest& request) = 0;
  virtual absl::StatusOr<pb::DisableSSLMultiResponse> DisableSSLMulti(
      const pb::DisableSSLMultiRequest& request) = 0;
  virtual absl::StatusOr<pb::DisconnectResponse> Disconnect(const pb::DisconnectRequest& request) = 0;
  virtual absl::StatusOr<pb::DisconnectAllResponse> DisconnectAll(
      const pb::DisconnectAllRequest& request) = 0;
  virtual absl::StatusOr<pb::EnableSSLResponse> EnableSSL(const pb::EnableSSLRequest& request) = 0;
  virtual absl::StatusOr<pb::EnableSSLMultiResponse> EnableSSLMulti(
      const pb::EnableSSLMultiRequest& request) = 0;
  virtual absl::StatusOr<pb::GetAcceptFilterResponse> GetAcceptFilter(
      const pb::GetAcceptFilterRequest& request) = 0;
  virtual absl::StatusOr<pb::GetDeviceListResponse> GetDeviceList(
      const pb::GetDeviceListRequest& request) = 0;
  virtual absl::StatusOr<pb::GetPendingListResponse> GetPendingList(
      const pb::GetPendingListRequest& request) = 0;
  virtual absl::StatusOr<pb::GetSlaveDeviceResponse> GetSlaveDevice(
      const pb::GetSlaveDeviceRequest& request) = 0;
  virtual absl::StatusOr<pb::SearchDeviceResponse> SearchDevice(
      const pb::SearchDeviceRequest& request) = 0;
  virtual absl::StatusOr<pb::SetAcceptFilterResponse> SetAcceptFilter(
      const pb::SetAcceptFilterRequest& request) = 0;
  virtual absl::StatusOr<pb::SetConnectionModeResponse> SetConnectionMode(
      const pb::SetConnectionModeRequest& request) = 0;
  virtual absl::StatusOr<pb::SetConnectionModeMultiResponse> SetConnectionModeMulti(
      const pb::SetConnectionModeMultiRequest& request) = 0;
  virtual absl::StatusOr<pb::SetSlaveDeviceResponse> SetSlaveDevice(
      const pb::SetSlaveDeviceRequest& request) = 0;
  // The status stream: every change of the DeviceManager from now on, through
  // a subscriber queue of `queueSize` changes. A negative size is refused
  // with status 3. The subscription ends, and its queue is removed, as soon
  // as the client cancels or goes away.
  virtual StreamResult<pb::StatusChange> SubscribeStatus(const pb::SubscribeStatusRequest& request) = 0;
};

class DefaultConnectImpl final : public ConnectImpl {
 public:
  explicit DefaultConnectImpl(proto::device::DeviceManager& dev_mgr) : dev_mgr_(dev_mgr) {}

  absl::StatusOr<pb::AddAsyncConnectionResponse> AddAsyncConnection(
      const pb::AddAsyncConnectionRequest& request) override;
  absl::StatusOr<pb::ConnectResponse> Connect(const pb::ConnectRequest& request) override;
  absl::StatusOr<pb::DeleteAsyncConnectionResponse> DeleteAsyncConnection(
      const pb::DeleteAsyncConnectionRequest& request) override;
  absl::StatusOr<pb::DisableSSLResponse> DisableSSL(const pb::DisableSSLRequest& request) override;
  absl::StatusOr<pb::DisableSSLMultiResponse> DisableSSLMulti(
      const pb::DisableSSLMultiRequest& request) override;
  absl::StatusOr<pb::DisconnectResponse> Disconnect(const pb::DisconnectRequest& request) override;
  absl::StatusOr<pb::DisconnectAllResponse> DisconnectAll(
      const pb::DisconnectAllRequest& request) override;
  absl::StatusOr<pb::EnableSSLResponse> EnableSSL(const pb::EnableSSLRequest& request) override;
  absl::StatusOr<pb::EnableSSLMultiResponse> EnableSSLMulti(
      const pb::EnableSSLMultiRequest& request) override;
  absl::StatusOr<pb::GetAcceptFilterResponse> GetAcceptFilter(
      const pb::GetAcceptFilterRequest& request) override;
  absl::StatusOr<pb::GetDeviceListResponse> GetDeviceList(
      const pb::GetDeviceListRequest& request) override;
  absl::StatusOr<pb::GetPendingListResponse> GetPendingList(
      const pb::GetPendingListRequest& request) override;
  absl::StatusOr<pb::GetSlaveDeviceResponse> GetSlaveDevice(
      const pb::GetSlaveDeviceRequest& request) override;
  absl::StatusOr<pb::SearchDeviceResponse> SearchDevice(const pb::SearchDeviceRequest& request) override;
  absl::StatusOr<pb::SetAcceptFilterResponse> SetAcceptFilter(
      const pb::SetAcceptFilterRequest& request) override;
  absl::StatusOr<pb::SetConnectionModeResponse> SetConnectionMode(
      const pb::SetConnectionModeRequest& request) override;
  absl::StatusOr<pb::SetConnectionModeMultiResponse> SetConnectionModeMulti(
      const pb::SetConnectionModeMultiRequest& request) override;
  absl::StatusOr<pb::SetSlaveDeviceResponse> SetSlaveDevice(
      const pb::SetSlaveDeviceRequest& request) override;
  StreamResult<pb::StatusChange> SubscribeStatus(const pb::SubscribeStatusRequest& request) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
};

// The process-wide implementation over GetManager().
ConnectImpl& GetConnectImpl();

}  // namespace gateway::service::connect::impl

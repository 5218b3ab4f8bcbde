#pragma once

// The Connect service implementation: which devices the gateway talks to.
// It keeps no state of its own; the device list, the reconnection list, the
// accept filter, the pending list, the slave table and the status subscribers
// live in the DeviceManager. Knows nothing of gRPC: the wrapper and the master
// link call the same object.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "gateway/service/common/stream.h"
#include "orvelin/service/connect/connect.pb.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/conn/conn_handler.h"
#include "proto/command/multi/multi.h"
#include "proto/command/udp/udp_cmd_handler.h"
#include "proto/device/device_manager.h"
#include "proto/err/device_error.h"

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
  virtual common::StreamResult<pb::StatusChange> SubscribeStatus(const pb::SubscribeStatusRequest& request) = 0;
};

// The handlers of the calls that reach devices: connection mode, SSL and
// search. Each must outlive the implementation.
struct ConnectHandlers {
  proto::command::config::ConfigHandler* config = nullptr;
  proto::command::conn::ConnHandler* conn = nullptr;
  proto::command::udp::UDPCmdHandler* udp = nullptr;
  // The CA certificate that EnableSSL installs (the image read when the
  // device server started).
  std::function<std::string()> root_ca;
};

// The process-wide handlers.
ConnectHandlers ProcessWideConnectHandlers();

class DefaultConnectImpl final : public ConnectImpl {
 public:
  explicit DefaultConnectImpl(proto::device::DeviceManager& dev_mgr,
                              ConnectHandlers handlers = ProcessWideConnectHandlers())
      : dev_mgr_(dev_mgr), handlers_(std::move(handlers)) {}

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
  common::StreamResult<pb::StatusChange> SubscribeStatus(const pb::SubscribeStatusRequest& request) override;

 private:
  // The connection of one device, or status 5 "No device found".
  absl::StatusOr<proto::device::Conn> Lookup(uint32_t device_id);

  proto::device::DeviceManager& dev_mgr_;
  const ConnectHandlers handlers_;
};

// The process-wide implementation over GetManager().
ConnectImpl& GetConnectImpl();

}  // namespace gateway::service::connect::impl

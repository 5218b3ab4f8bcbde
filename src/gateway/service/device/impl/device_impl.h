#pragma once

// The Device service (ruvo.device.Device): a device's factory information and
// capabilities, and the whole-device commands on one device or many.
//
// Implementations return absl::StatusOr<Response> and know nothing of gRPC;
// the gRPC wrapper and the master link call the same object. Status codes:
// 5 when a device is not connected (the lookup's text), 13 when its command
// fails (the device layer's text unchanged). A failed Multi call is status 5
// "No device found" when none of its devices is connected, otherwise status 13
// "<n> successes, <m> failures" carrying the per-device entries (gateway/err/multi.h).
//
// Every operation blocks its calling thread for its device exchanges (never
// call it on a device I/O thread); the object has no mutable state and serves
// any number of threads at once.

#include <cstdint>

#include "absl/status/statusor.h"
#include "orvelin/service/device/device.pb.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/conn/conn_handler.h"
#include "proto/command/device/device.h"
#include "proto/device/device_manager.h"

namespace gateway::service::device::impl {

namespace api = ::ruvo::device;

class DeviceImpl {
 public:
  virtual ~DeviceImpl() = default;

  virtual absl::StatusOr<api::ClearDBResponse> ClearDB(const api::ClearDBRequest& req) = 0;
  virtual absl::StatusOr<api::ClearDBMultiResponse> ClearDBMulti(const api::ClearDBMultiRequest& req) = 0;
  // On plain TCP: warning, success, nothing sent.
  virtual absl::StatusOr<api::DeleteRootCAResponse> DeleteRootCA(const api::DeleteRootCARequest& req) = 0;
  virtual absl::StatusOr<api::FactoryResetResponse> FactoryReset(const api::FactoryResetRequest& req) = 0;
  virtual absl::StatusOr<api::FactoryResetMultiResponse> FactoryResetMulti(
      const api::FactoryResetMultiRequest& req) = 0;
  // Asks the device now (the DeviceManager's cache is neither read nor filled).
  virtual absl::StatusOr<api::GetCapabilityResponse> GetCapability(const api::GetCapabilityRequest& req) = 0;
  // Derived from the device's record; from the per-model table when the
  // device cannot answer or is a MODEL_34. A slave's model comes from its
  // parent's RS-485 configuration. A model without a table row on the table
  // path: the table's status ("Device Type <model> is not supported").
  virtual absl::StatusOr<api::GetCapabilityInfoResponse> GetCapabilityInfo(
      const api::GetCapabilityInfoRequest& req) = 0;
  // Whether the device's key is the deployment's default PIN-hash key, and the
  // sum of its bytes; the key itself is never returned or logged.
  virtual absl::StatusOr<api::GetHashKeyResponse> GetHashKey(const api::GetHashKeyRequest& req) = 0;
  virtual absl::StatusOr<api::GetInfoResponse> GetInfo(const api::GetInfoRequest& req) = 0;
  virtual absl::StatusOr<api::LockResponse> Lock(const api::LockRequest& req) = 0;
  virtual absl::StatusOr<api::LockMultiResponse> LockMulti(const api::LockMultiRequest& req) = 0;
  virtual absl::StatusOr<api::RebootResponse> Reboot(const api::RebootRequest& req) = 0;
  virtual absl::StatusOr<api::RebootMultiResponse> RebootMulti(const api::RebootMultiRequest& req) = 0;
  virtual absl::StatusOr<api::ResetConfigResponse> ResetConfig(const api::ResetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::ResetConfigMultiResponse> ResetConfigMulti(const api::ResetConfigMultiRequest& req) = 0;
  // setDefault: the deployment's default PIN-hash key; otherwise hashKey.
  virtual absl::StatusOr<api::SetHashKeyResponse> SetHashKey(const api::SetHashKeyRequest& req) = 0;
  virtual absl::StatusOr<api::UnlockResponse> Unlock(const api::UnlockRequest& req) = 0;
  virtual absl::StatusOr<api::UnlockMultiResponse> UnlockMulti(const api::UnlockMultiRequest& req) = 0;
  virtual absl::StatusOr<api::UpgradeFirmwareResponse> UpgradeFirmware(const api::UpgradeFirmwareRequest& req) = 0;
  // The image is copied once and shared read-only by every target.
  virtual absl::StatusOr<api::UpgradeFirmwareMultiResponse> UpgradeFirmwareMulti(
      const api::UpgradeFirmwareMultiRequest& req) = 0;
};

class DefaultDeviceImpl final : public DeviceImpl {
 public:
  DefaultDeviceImpl(proto::device::DeviceManager& dev_mgr, proto::command::conn::ConnHandler& conn_cmd_handler,
                    proto::command::device::DeviceHandler& device_cmd_handler,
                    proto::command::config::ConfigHandler& config_cmd_handler)
      : dev_mgr_(dev_mgr),
        conn_cmd_handler_(conn_cmd_handler),
        device_cmd_handler_(device_cmd_handler),
        config_cmd_handler_(config_cmd_handler) {}

  absl::StatusOr<api::ClearDBResponse> ClearDB(const api::ClearDBRequest& req) override;
  absl::StatusOr<api::ClearDBMultiResponse> ClearDBMulti(const api::ClearDBMultiRequest& req) override;
  absl::StatusOr<api::DeleteRootCAResponse> DeleteRootCA(const api::DeleteRootCARequest& req) override;
  absl::StatusOr<api::FactoryResetResponse> FactoryReset(const api::FactoryResetRequest& req) override;
  absl::StatusOr<api::FactoryResetMultiResponse> FactoryResetMulti(const api::FactoryResetMultiRequest& req) override;
  absl::StatusOr<api::GetCapabilityResponse> GetCapability(const api::GetCapabilityRequest& req) override;
  absl::StatusOr<api::GetCapabilityInfoResponse> GetCapabilityInfo(const api::GetCapabilityInfoRequest& req) override;
  absl::StatusOr<api::GetHashKeyResponse> GetHashKey(const api::GetHashKeyRequest& req) override;
  absl::StatusOr<api::GetInfoResponse> GetInfo(const api::GetInfoRequest& req) override;
  absl::StatusOr<api::LockResponse> Lock(const api::LockRequest& req) override;
  absl::StatusOr<api::LockMultiResponse> LockMulti(const api::LockMultiRequest& req) override;
  absl::StatusOr<api::RebootResponse> Reboot(const api::RebootRequest& req) override;
  absl::StatusOr<api::RebootMultiResponse> RebootMulti(const api::RebootMultiRequest& req) override;
  absl::StatusOr<api::ResetConfigResponse> ResetConfig(const api::ResetConfigRequest& req) override;
  absl::StatusOr<api::ResetConfigMultiResponse> ResetConfigMulti(const api::ResetConfigMultiRequest& req) override;
  absl::StatusOr<api::SetHashKeyResponse> SetHashKey(const api::SetHashKeyRequest& req) override;
  absl::StatusOr<api::UnlockResponse> Unlock(const api::UnlockRequest& req) override;
  absl::StatusOr<api::UnlockMultiResponse> UnlockMulti(const api::UnlockMultiRequest& req) override;
  absl::StatusOr<api::UpgradeFirmwareResponse> UpgradeFirmware(const api::UpgradeFirmwareRequest& req) override;
  absl::StatusOr<api::UpgradeFirmwareMultiResponse> UpgradeFirmwareMulti(
      const api::UpgradeFirmwareMultiRequest& req) override;

 private:
  using Conn = proto::device::Conn;
  using ConnTable = proto::command::multi::ConnTable;

  // The single-device shape: lookup (5), then `op` (13) and an empty `Resp`.
  template <typename Resp>
  absl::StatusOr<Resp> Single(uint32_t device_id, const std::function<absl::Status(const Conn&)>& op);
  // The reply to GetHashKey; wipes `key`.
  static absl::StatusOr<api::GetHashKeyResponse> HashKeyResponse(proto::command::device::HashKey& key);
  // The model code and handshake of a device or, for a registered RS-485
  // slave, the model its parent lists and the parent's handshake.
  absl::StatusOr<std::pair<int32_t, proto::socket::connection::KXHandshake>> GetModel(uint32_t device_id);

  proto::device::DeviceManager& dev_mgr_;
  proto::command::conn::ConnHandler& conn_cmd_handler_;
  proto::command::device::DeviceHandler& device_cmd_handler_;
  proto::command::config::ConfigHandler& config_cmd_handler_;
};

}  // namespace gateway::service::device::impl

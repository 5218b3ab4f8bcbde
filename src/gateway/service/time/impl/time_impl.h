#pragma once

// The Time service (ruvo.time.Time): device clocks, the time zone and
// server synchronisation settings (two fields of the system configuration
// block), and daylight-saving schedules, on one device or, for every setter,
// on many.
//
// The clock is the device's unsigned 32-bit count: it reads zero-extended
// and is set from the low 32 bits of GMTTime. Order within a call:
// validation (3, before any lookup), lookup (5), device exchange (13, the
// device layer's text unchanged). Every operation blocks its thread for its
// device exchanges; the object has no mutable state.

#include "absl/status/statusor.h"
#include "orvelin/service/time/time.pb.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/device/device.h"
#include "proto/device/device_manager.h"

namespace gateway::service::time::impl {

namespace api = ::ruvo::time;

class TimeImpl {
 public:
  virtual ~TimeImpl() = default;
  virtual absl::StatusOr<api::GetResponse> Get(const api::GetRequest& req) = 0;
  virtual absl::StatusOr<api::GetDSTConfigResponse> GetDSTConfig(const api::GetDSTConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetResponse> Set(const api::SetRequest& req) = 0;
  virtual absl::StatusOr<api::SetDSTConfigResponse> SetDSTConfig(const api::SetDSTConfigRequest& req) = 0;
  // Validation failures answer the status alone, without a response.
  virtual absl::StatusOr<api::SetDSTConfigMultiResponse> SetDSTConfigMulti(
      const api::SetDSTConfigMultiRequest& req) = 0;
  virtual absl::StatusOr<api::SetMultiResponse> SetMulti(const api::SetMultiRequest& req) = 0;
};

class DefaultTimeImpl final : public TimeImpl {
 public:
  DefaultTimeImpl(proto::device::DeviceManager& dev_mgr, proto::command::device::DeviceHandler& device_cmd_handler,
                  proto::command::config::ConfigHandler& config_cmd_handler)
      : devMgr_(dev_mgr), deviceCmdHandler_(device_cmd_handler), configCmdHandler_(config_cmd_handler) {}

  absl::StatusOr<api::GetResponse> Get(const api::GetRequest& req) override;
  absl::StatusOr<api::GetDSTConfigResponse> GetDSTConfig(const api::GetDSTConfigRequest& req) override;
  absl::StatusOr<api::SetResponse> Set(const api::SetRequest& req) override;
  absl::StatusOr<api::SetDSTConfigResponse> SetDSTConfig(const api::SetDSTConfigRequest& req) override;
  absl::StatusOr<api::SetDSTConfigMultiResponse> SetDSTConfigMulti(const api::SetDSTConfigMultiRequest& req) override;
  absl::StatusOr<api::SetMultiResponse> SetMulti(const api::SetMultiRequest& req) override;

 private:
  proto::device::DeviceManager& devMgr_;
  proto::command::device::DeviceHandler& deviceCmdHandler_;
  proto::command::config::ConfigHandler& configCmdHandler_;
};

}  // namespace gateway::service::time::impl

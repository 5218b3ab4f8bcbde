#pragma once

// The Time service (ruvo.time.Time): device clocks, the time zone and
// server synchronisation settings (two fields of the system configuration
// block), and daylight-saving schedules, on one device or, for every setter,
// on many.
//
// The clock is the device's unsigned 32-bit count: it reads zero-extended
// and is set from the low 32 bits of GMTTime. Time settings and daylight
// saving are rows of the settings frame (settings.h): the time settings a
// per-device chain (read the system block, write it back only when the time
// zone or the synchronisation byte differs, every other byte as read), the
// daylight-saving record a plain block. Order within a call:
// validation (3, before any lookup), lookup (5), device exchange (13, the
// device layer's text unchanged). Every operation blocks its thread for its
// device exchanges; the object has no mutable state.

#include "absl/status/statusor.h"
#include "gateway/service/common/settings/settings.h"
#include "gateway/service/time/impl/dst_config.h"
#include "orvelin/service/time/time.pb.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/device/device.h"
#include "proto/device/device_manager.h"

namespace gateway::service::time::impl {

namespace api = ::ruvo::time;

// The time settings as a system record that holds only the two fields to
// change (TimeZone, SyncTime), and back.
data::KXSystemConfig ConvertToTimeFields(const api::TimeConfig& config);
api::TimeConfig ConvertToTimeConfig(const data::KXSystemConfig& record);

namespace internal {
// The read-modify-write of the time fields on one device and on many.
absl::Status UpdateTime(common::settings::Deps& deps, const common::settings::ConnPtr& conn, uint32_t device_id,
                        const data::KXSystemConfig& wanted);
std::vector<common::settings::DeviceError> UpdateTimeMulti(common::settings::Deps& deps, const common::settings::ConnTable& targets,
                                                   const data::KXSystemConfig& wanted);
}  // namespace internal

inline constexpr common::settings::SettingsRow<api::TimeConfig, data::KXSystemConfig> kTimeRow{
    .null_text = "Time config should not be null",
    .from_record = ConvertToTimeConfig,
    .to_record = ConvertToTimeFields,
    .get = common::settings::Facade<&common::settings::ConfigHandler::GetSystemConfig>,
    .set = internal::UpdateTime,
    .set_multi = internal::UpdateTimeMulti,
};

inline constexpr common::settings::SettingsRow<api::DSTConfig, data::KXDSTConfig> kDSTRow{
    .null_text = "DST config should not be null",
    .validate = CheckDSTConfig,
    .from_record = ConvertToDSTConfig,
    .to_record = ConvertToKXDSTConfig,
    .get = common::settings::Facade<&common::settings::ConfigHandler::GetDSTConfig>,
    .set = common::settings::Facade<&common::settings::ConfigHandler::SetDSTConfig>,
    .set_multi = common::settings::Facade<&common::settings::ConfigHandler::SetDSTConfigMulti>,
};

class TimeImpl {
 public:
  virtual ~TimeImpl() = default;
  virtual absl::StatusOr<api::GetResponse> Get(const api::GetRequest& req) = 0;
  virtual absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::GetDSTConfigResponse> GetDSTConfig(const api::GetDSTConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetResponse> Set(const api::SetRequest& req) = 0;
  // Without config: 3 "Time config should not be null" before any lookup.
  virtual absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) = 0;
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
      : dev_mgr_(dev_mgr), device_cmd_handler_(device_cmd_handler), deps_{dev_mgr, config_cmd_handler} {}

  absl::StatusOr<api::GetResponse> Get(const api::GetRequest& req) override;
  absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) override;
  absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) override;
  absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) override;
  absl::StatusOr<api::GetDSTConfigResponse> GetDSTConfig(const api::GetDSTConfigRequest& req) override;
  absl::StatusOr<api::SetResponse> Set(const api::SetRequest& req) override;
  absl::StatusOr<api::SetDSTConfigResponse> SetDSTConfig(const api::SetDSTConfigRequest& req) override;
  absl::StatusOr<api::SetDSTConfigMultiResponse> SetDSTConfigMulti(const api::SetDSTConfigMultiRequest& req) override;
  absl::StatusOr<api::SetMultiResponse> SetMulti(const api::SetMultiRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  proto::command::device::DeviceHandler& device_cmd_handler_;
  common::settings::Deps deps_;
};

}  // namespace gateway::service::time::impl

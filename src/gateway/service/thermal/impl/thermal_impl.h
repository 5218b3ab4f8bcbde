#pragma once

// The Thermal service (ruvo.thermal.Thermal): the face ext and thermal camera
// blocks on the settings frame (gateway/service/common/settings/settings.h), written together
// in one EX request and built from the request alone, and the temperature
// log read through the EventHandler's paged extended-log reader.

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "gateway/service/common/settings/settings.h"
#include "orvelin/service/thermal/thermal.pb.h"
#include "proto/command/config/thermal/thermal.h"
#include "proto/command/event/event.h"

namespace gateway::service::thermal::impl {

namespace api = ::ruvo::thermal;
namespace data = ::proto::command::config::data;
using proto::command::config::ConfigHandler;
using proto::command::config::thermal::ThermalConfigs;

api::ThermalConfig ConvertToThermalConfig(const ThermalConfigs& records);
ThermalConfigs ConvertToThermalRecords(const api::ThermalConfig& config);
// "Camera config should not be null" without `camera`, "ROI config should
// not be null" without `camera.ROI`.
absl::Status ValidateThermalConfig(const api::ThermalConfig& config);
// A log record as the API's: the user ID up to its first zero byte as valid
// UTF-8, the code split into main and sub code (event_code.h).
void FillTemperatureLog(const proto::command::event::data::KXTemperatureEvent& record, api::TemperatureLog* out);

inline constexpr common::settings::SettingsRow<api::ThermalConfig, ThermalConfigs> kThermalRow{
    .null_text = "Config should not be null",
    .validate = ValidateThermalConfig,
    .from_record = ConvertToThermalConfig,
    .to_record = ConvertToThermalRecords,
    .get = common::settings::Facade<&ConfigHandler::GetThermalConfig>,
    .set = common::settings::Facade<&ConfigHandler::SetThermalConfig>,
    .set_multi = common::settings::Facade<&ConfigHandler::SetThermalConfigMulti>,
};

// The settings calls as every settings row has them (settings.h), and the
// temperature log: status 5 (the lookup's text) for a device without a
// connection, 13 with the reader's text when a page fails.
class ThermalImpl {
 public:
  virtual ~ThermalImpl() = default;
  virtual absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::GetTemperatureLogResponse> GetTemperatureLog(
      const api::GetTemperatureLogRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) = 0;
};

class DefaultThermalImpl final : public ThermalImpl {
 public:
  DefaultThermalImpl(proto::device::DeviceManager& dev_mgr, ConfigHandler& config_cmd_handler,
                     proto::command::event::EventHandler& event_cmd_handler)
      : deps_{dev_mgr, config_cmd_handler}, event_cmd_handler_(event_cmd_handler) {}

  absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) override {
    return common::settings::GetConfig<kThermalRow, api::GetConfigResponse>(deps_, req);
  }
  absl::StatusOr<api::GetTemperatureLogResponse> GetTemperatureLog(const api::GetTemperatureLogRequest& req) override;
  absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) override {
    return common::settings::SetConfig<kThermalRow, api::SetConfigResponse>(deps_, req);
  }
  absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) override {
    return common::settings::SetConfigMulti<kThermalRow, api::SetConfigMultiResponse>(deps_, req);
  }

 private:
  common::settings::Deps deps_;
  proto::command::event::EventHandler& event_cmd_handler_;
};

}  // namespace gateway::service::thermal::impl

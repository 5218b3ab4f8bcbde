#pragma once

// The TNA service (ruvo.tna.TNA): a device's time-and-attendance block on the
// settings frame (gateway/service/common/settings/settings.h), and its T&A and job-code logs
// read through the EventHandler's paged extended-log readers. A write builds
// a fresh block; `filter` of GetTNALog is accepted and not applied.

#include "absl/status/statusor.h"
#include "gateway/service/common/settings/settings.h"
#include "gateway/service/tna/impl/convert.h"
#include "proto/command/event/event.h"

namespace gateway::service::tna::impl {

using proto::command::config::ConfigHandler;

inline constexpr common::settings::SettingsRow<api::TNAConfig, data::KXTNAConfig> kTNARow{
    .null_text = "TNA config should not be null",
    .from_record = ConvertToTNAConfig,
    .to_record = ConvertToKXTNAConfig,
    .get = common::settings::Facade<&ConfigHandler::GetTNAConfig>,
    .set = common::settings::Facade<&ConfigHandler::SetTNAConfig>,
    .set_multi = common::settings::Facade<&ConfigHandler::SetTNAConfigMulti>,
};

// The settings calls as every settings row has them (settings.h), and the
// two log reads.
class TNAImpl {
 public:
  virtual ~TNAImpl() = default;
  virtual absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) = 0;
  // No response when validation fails; the per-device entries ride on the
  // failed status (gateway/err/multi.h).
  virtual absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) = 0;
  // Status 5 (the lookup's text) for a device without a connection; 13 with
  // the reader's text ("Cannot get TNA log: …") when a page fails. Blocks for
  // every page.
  virtual absl::StatusOr<api::GetJobCodeLogResponse> GetJobCodeLog(const api::GetJobCodeLogRequest& req) = 0;
  virtual absl::StatusOr<api::GetTNALogResponse> GetTNALog(const api::GetTNALogRequest& req) = 0;
};

class DefaultTNAImpl final : public TNAImpl {
 public:
  DefaultTNAImpl(proto::device::DeviceManager& dev_mgr, ConfigHandler& config_cmd_handler,
                 proto::command::event::EventHandler& event_cmd_handler)
      : deps_{dev_mgr, config_cmd_handler}, event_cmd_handler_(event_cmd_handler) {}

  absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) override {
    return common::settings::GetConfig<kTNARow, api::GetConfigResponse>(deps_, req);
  }
  absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) override {
    return common::settings::SetConfig<kTNARow, api::SetConfigResponse>(deps_, req);
  }
  absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) override {
    return common::settings::SetConfigMulti<kTNARow, api::SetConfigMultiResponse>(deps_, req);
  }
  absl::StatusOr<api::GetJobCodeLogResponse> GetJobCodeLog(const api::GetJobCodeLogRequest& req) override;
  absl::StatusOr<api::GetTNALogResponse> GetTNALog(const api::GetTNALogRequest& req) override;

 private:
  common::settings::Deps deps_;
  proto::command::event::EventHandler& event_cmd_handler_;
};

}  // namespace gateway::service::tna::impl

#pragma once

// The Status service (ruvo.status.Status): the LED and buzzer signals of each
// of the 15 device states, on the settings frame (gateway/service/common/settings/settings.h).
// A write builds a fresh block: every state the request does not name is
// written disabled.

#include "absl/status/status.h"
#include "gateway/service/common/settings/settings.h"
#include "orvelin/service/status/status.pb.h"
#include "proto/command/config/data/system.h"

namespace gateway::service::status::impl {

namespace api = ::ruvo::status;
namespace data = ::proto::command::config::data;
using proto::command::config::ConfigHandler;

// Enabled slots (Enabled exactly 1) in slot order, each with its signals
// whose Duration or Delay is not zero.
api::StatusConfig ConvertToStatusConfig(const data::KXStatusConfig& record);
// A fresh record: each entry enabled in its slot, a later entry for the same
// state replacing an earlier one. Entries must name a state 0-14 (validated).
data::KXStatusConfig ConvertToKXStatusConfig(const api::StatusConfig& config);
// LED entries first, then buzzer entries, each in list order: a state outside
// 0-14 fails with "Invalid device status for LED signals: %v" (or "for buzzer
// signals"), more than 3 signals with "Too many LED signals for %v: %v > %v"
// ("Too many buzzer signals for …"); the state as its name or number.
absl::Status ValidateStatusConfig(const api::StatusConfig& config);

inline constexpr common::settings::SettingsRow<api::StatusConfig, data::KXStatusConfig> kStatusRow{
    .null_text = "Status config should not be null",
    .validate = ValidateStatusConfig,
    .from_record = ConvertToStatusConfig,
    .to_record = ConvertToKXStatusConfig,
    .get = common::settings::Facade<&ConfigHandler::GetStatusConfig>,
    .set = common::settings::Facade<&ConfigHandler::SetStatusConfig>,
    .set_multi = common::settings::Facade<&ConfigHandler::SetStatusConfigMulti>,
};

using StatusImpl = common::settings::ConfigImpl<GATEWAY_SETTINGS_MESSAGES(api)>;
using DefaultStatusImpl = common::settings::DefaultConfigImpl<StatusImpl, kStatusRow>;

}  // namespace gateway::service::status::impl

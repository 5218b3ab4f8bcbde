#pragma once

// The TriggerAction service (ruvo.action.TriggerAction): a device's
// trigger-action table read from one device and written to one or many, on
// the settings frame (gateway/service/common/settings/settings.h). A written table always
// goes whole; the block handler fills zero device IDs with each target's ID.

#include "absl/status/status.h"
#include "gateway/service/action/impl/convert.h"
#include "gateway/service/common/settings/settings.h"
#include "orvelin/service/action/action.pb.h"

namespace gateway::service::action::impl {

// "Too many trigger actions: %v > %v" above 128 items; per item in order,
// "Too many LED signals: %v > %v" for an LED entity with more than 3 signals,
// then "Too many buzzer signals: %v > %v" for a buzzer entity, whatever the
// action's type says.
absl::Status ValidateActionConfig(const api::TriggerActionConfig& config);

using proto::command::config::ConfigHandler;

inline constexpr common::settings::SettingsRow<api::TriggerActionConfig, data::KXTriggerActionConfig> kActionRow{
    .null_text = "Action config should not be null",
    .validate = ValidateActionConfig,
    .from_record = ConvertToActionConfig,
    .to_record = ConvertToKXActionConfig,
    .get = common::settings::Facade<&ConfigHandler::GetActionConfig>,
    .set = common::settings::Facade<&ConfigHandler::SetActionConfig>,
    .set_multi = common::settings::Facade<&ConfigHandler::SetActionConfigMulti>,
};

using ActionImpl = common::settings::ConfigImpl<GATEWAY_SETTINGS_MESSAGES(api)>;
using DefaultActionImpl = common::settings::DefaultConfigImpl<ActionImpl, kActionRow>;

}  // namespace gateway::service::action::impl

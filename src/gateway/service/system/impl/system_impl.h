#pragma once

// The System service (ruvo.system.System): a device's system block, on the
// settings frame (gateway/service/common/settings/settings.h). A write builds a fresh
// 808-byte record from the API message: every byte the API does not carry
// goes to the device as zero.

#include "gateway/service/common/settings/settings.h"
#include "orvelin/service/system/system.pb.h"
#include "proto/command/config/data/system.h"

namespace gateway::service::system::impl {

namespace api = ::ruvo::system;
namespace data = ::proto::command::config::data;
using proto::command::config::ConfigHandler;

// Flags are true only for the byte 1; numbers pass unchanged.
api::SystemConfig ConvertToSystemConfig(const data::KXSystemConfig& record);
data::KXSystemConfig ConvertToKXSystemConfig(const api::SystemConfig& config);

inline constexpr common::settings::SettingsRow<api::SystemConfig, data::KXSystemConfig> kSystemRow{
    .null_text = "System config should not be null",
    .from_record = ConvertToSystemConfig,
    .to_record = ConvertToKXSystemConfig,
    .get = common::settings::Facade<&ConfigHandler::GetSystemConfig>,
    .set = common::settings::Facade<&ConfigHandler::SetSystemConfig>,
    .set_multi = common::settings::Facade<&ConfigHandler::SetSystemConfigMulti>,
};

using SystemImpl = common::settings::ConfigImpl<GATEWAY_SETTINGS_MESSAGES(api)>;
using DefaultSystemImpl = common::settings::DefaultConfigImpl<SystemImpl, kSystemRow>;

}  // namespace gateway::service::system::impl

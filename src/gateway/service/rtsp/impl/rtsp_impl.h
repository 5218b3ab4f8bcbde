#pragma once

// The RTSP service (ruvo.rtsp.RTSP): the RTSP block on the settings frame
// (gateway/service/common/settings/settings.h). A write builds a fresh block from the request
// alone: texts trimmed and cut to their fields, the port to its low 16 bits.
// Texts read from a device are made valid UTF-8; the password is returned as
// the device holds it and never logged.

#include "gateway/service/common/settings/settings.h"
#include "orvelin/service/rtsp/rtsp.pb.h"
#include "proto/command/config/data/voip.h"

namespace gateway::service::rtsp::impl {

namespace api = ::ruvo::rtsp;
namespace data = ::proto::command::config::data;
using proto::command::config::ConfigHandler;

api::RTSPConfig ConvertToRTSPConfig(const data::KXRtspConfig& record);
data::KXRtspConfig ConvertToKXRtspConfig(const api::RTSPConfig& config);

inline constexpr common::settings::SettingsRow<api::RTSPConfig, data::KXRtspConfig> kRtspRow{
    .null_text = "Config should not be null",
    .from_record = ConvertToRTSPConfig,
    .to_record = ConvertToKXRtspConfig,
    .get = common::settings::Facade<&ConfigHandler::GetRtspConfig>,
    .set = common::settings::Facade<&ConfigHandler::SetRtspConfig>,
    .set_multi = common::settings::Facade<&ConfigHandler::SetRtspConfigMulti>,
};

using RtspImpl = common::settings::ConfigImpl<GATEWAY_SETTINGS_MESSAGES(api)>;
using DefaultRtspImpl = common::settings::DefaultConfigImpl<RtspImpl, kRtspRow>;

}  // namespace gateway::service::rtsp::impl

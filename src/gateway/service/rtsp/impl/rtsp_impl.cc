/*
 * Maps the RTSP block between the device record and the API message in both directions; these are
 * the two functions kRtspRow uses.
 */
#include "gateway/service/rtsp/impl/rtsp_impl.h"

#include "util/conv/utf8.h"

namespace gateway::service::rtsp::impl {

api::RTSPConfig ConvertToRTSPConfig(const data::KXRtspConfig& record) {
  api::RTSPConfig config;
  config.set_serverurl(util::conv::ToValidUTF8(record.Address));
  config.set_serverport(record.Port);
  config.set_userid(util::conv::ToValidUTF8(record.ID));
  config.set_userpw(util::conv::ToValidUTF8(record.Password));
  // Only the byte 1 reads as enabled; for example, 2 reads as disabled.
  config.set_enabled(record.Enabled == 1);
  return config;
}

// The record's text fields are trimmed and cut to their widths when encoded.
data::KXRtspConfig ConvertToKXRtspConfig(const api::RTSPConfig& config) {
  data::KXRtspConfig record;
  record.ID = config.userid();
  record.Password = config.userpw();
  record.Address = config.serverurl();
  // The port keeps its low 16 bits; for example, 70000 becomes 4464.
  record.Port = static_cast<uint16_t>(config.serverport());
  record.Enabled = config.enabled() ? 1 : 0;
  return record;
}

}  // namespace gateway::service::rtsp::impl

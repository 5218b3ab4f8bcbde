/*
 * Converts network settings between the API messages and the device's IP and WLAN records, and
 * checks an API config before it is written. Reading a config passes the records through
 * ConvertToIPConfig or ConvertToWLANConfig. Writing one runs CheckIPConfig or CheckWLANConfig
 * first and then builds fresh records with ConvertToKXIPConfig or ConvertToKXWLANConfig. These
 * checks and conversions are the parts plugged into the settings rows declared in network_impl.h.
 */
#include "gateway/service/network/impl/ip_config.h"

#include "gateway/service/network/impl/network_impl.h"

#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "absl/strings/str_format.h"
#include "util/conv/text.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"

namespace gateway::service::network::impl {
namespace {

// Byte limits used by CheckWLANConfig. They are compared against the encoded size of the text, not
// its character count.
constexpr size_t kMaxESSIDLength = 32;
constexpr size_t kMaxAuthKeyLength = 64;

// A dotted-decimal IPv4 address (no leading zeros: inet_pton refuses them)
// or an IPv6 address without a zone.
bool IsAddressText(std::string_view text) {
  // inet_pton needs a NUL-terminated string, which a string_view need not be. One in6_addr buffer
  // is large enough for either family's result.
  const std::string s(text);
  in6_addr buf{};
  return inet_pton(AF_INET, s.c_str(), &buf) == 1 || inet_pton(AF_INET6, s.c_str(), &buf) == 1;
}

absl::Status Invalid(const std::string& message) { return util::err::Error(message); }

std::string DeviceText(const std::string& field) { return util::conv::ToValidUTF8(field); }

}  // namespace

// Flags become true only for the byte 1, so a record holding 2 reads as false. Every text passes
// through DeviceText, so the API never carries invalid UTF-8.
api::IPConfig ConvertToIPConfig(const data::KXIPConfig& config, const data::KXIPConfigExt& ext) {
  api::IPConfig out;
  out.set_usedhcp(config.UseDHCP == 1);
  out.set_ipaddr(DeviceText(config.IPAddr));
  out.set_gateway(DeviceText(config.Gateway));
  out.set_subnetmask(DeviceText(config.SubnetMask));
  out.set_port(config.Port);
  out.set_connectionmode(static_cast<ruvo::connect::ConnectionMode>(config.ConnectionMode));
  out.set_serveraddr(DeviceText(config.ServerAddr));
  out.set_serverport(config.ServerPort);
  out.set_sslserverport(config.SSLServerPort);
  out.set_usedns(config.UseDNS == 1);
  out.set_dnsserver(DeviceText(ext.DNSAddr));
  out.set_serverurl(DeviceText(ext.ServerURL));
  out.set_mtusize(config.MTUSize);
  out.set_baseband(static_cast<api::EthernetBaseband>(config.Baseband));
  return out;
}

api::IPConfig ConvertToIPConfig(const proto::command::config::ip::IPConfigs& records) {
  return ConvertToIPConfig(records.config, records.ext);
}

// Numbers narrow by cast and keep their low bits: a port of 70000 becomes 4464. Enums go through
// uint8_t first, so an API value of 257 lands in the record as 1.
proto::command::config::ip::IPConfigs ConvertToKXIPConfig(const api::IPConfig& config) {
  proto::command::config::ip::IPConfigs records;
  data::KXIPConfig& out = records.config;
  data::KXIPConfigExt& out_ext = records.ext;
  out.UseDHCP = config.usedhcp() ? 1 : 0;
  out.IPAddr = config.ipaddr();
  out.Gateway = config.gateway();
  out.SubnetMask = config.subnetmask();
  out.Port = static_cast<uint16_t>(config.port());
  out.ConnectionMode = static_cast<data::ConnectionMode>(static_cast<uint8_t>(config.connectionmode()));
  out.ServerAddr = config.serveraddr();
  out.ServerPort = static_cast<uint16_t>(config.serverport());
  out.SSLServerPort = static_cast<uint16_t>(config.sslserverport());
  out.UseDNS = config.usedns() ? 1 : 0;
  out.MTUSize = static_cast<uint16_t>(config.mtusize());
  out.Baseband = static_cast<data::EthernetBaseband>(static_cast<uint8_t>(config.baseband()));
  out_ext.DNSAddr = config.dnsserver();
  out_ext.ServerURL = config.serverurl();
  return records;
}

// Uses the IP row, so the null text and the CheckIPConfig rules are the ones declared in kIPRow.
absl::Status ValidateIPConfig(const api::IPConfig* config) { return common::settings::ValidateConfig<kIPRow>(config); }

absl::Status CheckIPConfig(const api::IPConfig& c) {
  const api::IPConfig* config = &c;
  if (!config->usedhcp()) {
    if (!IsAddressText(config->ipaddr())) {
      return Invalid(absl::StrFormat("Invalid IP address: %s", util::conv::CutForText(config->ipaddr())));
    }
    const std::string_view gateway = util::conv::TrimSpace(config->gateway());
    if (!gateway.empty() && !IsAddressText(gateway)) {
      return Invalid(absl::StrFormat("Invalid gateway address: %s", util::conv::CutForText(gateway)));
    }
    const std::string_view mask = util::conv::TrimSpace(config->subnetmask());
    if (!mask.empty() && !IsAddressText(mask)) {
      return Invalid(absl::StrFormat("Invalid subnet mask: %s", util::conv::CutForText(mask)));
    }
  }
  // Server fields matter only in DEVICE_TO_SERVER mode. With DNS, the URL is checked for emptiness
  // alone, so any non-empty text passes, even one made only of blanks.
  if (config->connectionmode() == ruvo::connect::DEVICE_TO_SERVER) {
    if (!config->usedns()) {
      if (!IsAddressText(config->serveraddr())) {
        return Invalid(absl::StrFormat("Invalid server address: %s", util::conv::CutForText(config->serveraddr())));
      }
    } else if (config->serverurl().empty()) {
      return Invalid("Empty server URL");
    }
  }
  return absl::OkStatus();
}

api::WLANConfig ConvertToWLANConfig(const data::KXWLANConfig& config) {
  api::WLANConfig out;
  out.set_enabled(config.Enabled == 1);
  out.set_opmode(static_cast<api::WLANOperationMode>(config.OperationMode));
  out.set_authtype(static_cast<api::WLANAuthType>(config.AuthType));
  out.set_enctype(static_cast<api::WLANEncryptionType>(config.EncryptionType));
  out.set_essid(DeviceText(config.ESSID));
  out.set_authkey(DeviceText(config.AuthKey));
  return out;
}

data::KXWLANConfig ConvertToKXWLANConfig(const api::WLANConfig& config) {
  data::KXWLANConfig out;
  out.Enabled = config.enabled() ? 1 : 0;
  out.OperationMode = static_cast<data::WLANOperationMode>(static_cast<uint8_t>(config.opmode()));
  out.AuthType = static_cast<data::WLANAuthType>(static_cast<uint8_t>(config.authtype()));
  out.EncryptionType = static_cast<data::WLANEncryptionType>(static_cast<uint8_t>(config.enctype()));
  out.ESSID = config.essid();
  out.AuthKey = config.authkey();
  return out;
}

absl::Status CheckWLANConfig(const api::WLANConfig& c) {
  const api::WLANConfig* config = &c;
  // Sizes are bytes: 20 characters of two bytes each make 40 and are refused. An ESSID of exactly
  // 32 bytes passes.
  if (config->essid().size() > kMaxESSIDLength) {
    return Invalid(absl::StrFormat("SSID is too long %s: %d > %d", util::conv::CutForText(config->essid()), config->essid().size(),
                                   kMaxESSIDLength));
  }
  if (config->authkey().size() > kMaxAuthKeyLength) {
    return Invalid(absl::StrFormat("Auth key is too long: %d > %d", config->authkey().size(), kMaxAuthKeyLength));
  }
  return absl::OkStatus();
}

}  // namespace gateway::service::network::impl

#pragma once

// Conversions between the API's IP and WLAN settings (ruvo.network) and the
// device records, and their validators. The IP functions are shared with the
// UDP service, which sends the same records in datagrams.
//
// Record to API: flags read true only from the byte 1; texts are taken up to
// the first NUL and made valid UTF-8. API to record: a fresh record (every
// reserved byte zero); numbers keep their low 8 or 16 bits; texts are
// trimmed, cut to their field and NUL-padded when the record is encoded.
//
// The validators of the rows (network_impl.h) return the refusal's message
// alone; the settings frame adds the null text, status 3 and the log line
// (ValidateIPConfig, for callers outside the frame, does it all). All
// functions are pure and thread-safe.

#include "absl/status/status.h"
#include "orvelin/service/network/network.pb.h"
#include "proto/command/config/data/ip_config.h"
#include "proto/command/config/data/wlan_config.h"
#include "proto/command/config/ip/ip.h"

namespace gateway::service::network::impl {

namespace api = ::ruvo::network;
namespace data = ::proto::command::config::data;

using IPConfig = api::IPConfig;

api::IPConfig ConvertToIPConfig(const data::KXIPConfig& config, const data::KXIPConfigExt& ext);
// Both records, fresh.
proto::command::config::ip::IPConfigs ConvertToKXIPConfig(const api::IPConfig& config);
// The same over the pair as the IP handler holds it.
api::IPConfig ConvertToIPConfig(const proto::command::config::ip::IPConfigs& records);

// Null: "IP config should not be null" (status 3, logged at error level).
absl::Status ValidateIPConfig(const api::IPConfig* config);
// The message of a refused config (the row's validator). With DHCP off: IPAddr as received,
// gateway and subnetMask trimmed (empty passes) must be address texts
// ("Invalid IP address: %v", "Invalid gateway address: %v", "Invalid subnet
// mask: %v"). In DEVICE_TO_SERVER mode: serverAddr as received must be an
// address ("Invalid server address: %v") without DNS, serverURL must not be
// empty ("Empty server URL") with DNS. An address text is a dotted-decimal
// IPv4 address without leading zeros or an IPv6 address without a zone.
absl::Status CheckIPConfig(const api::IPConfig& config);

api::WLANConfig ConvertToWLANConfig(const data::KXWLANConfig& config);
data::KXWLANConfig ConvertToKXWLANConfig(const api::WLANConfig& config);

// The message of a refused config (the row's validator): an ESSID above 32
// bytes: "SSID is too long <ESSID>: <n> > 32"; a key above 64 bytes: "Auth
// key is too long: <n> > 64" (the key itself is never shown). Lengths in
// bytes, before trimming.
absl::Status CheckWLANConfig(const api::WLANConfig& config);

}  // namespace gateway::service::network::impl

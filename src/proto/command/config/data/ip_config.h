#pragma once

// The device's wired network settings: the IP block (mask 0x00000004) and the
// IP ext block (mask 0x00400000). The two are always read and written
// together, in one configuration request, and also travel inside the UDP
// IP-configuration datagrams.
//
// Reserved runs are members rather than skipped bytes: a read-modify-write of
// these records (the connection-mode change) sends back every byte it did not
// mean to change; a freshly built record has them zero.

#include <array>
#include <cstdint>
#include <string>

#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

// How a device and the gateway find each other; the values of the API's
// ruvo.connect.ConnectionMode.
enum class ConnectionMode : uint8_t {
  SERVER_TO_DEVICE = 0,  // the gateway dials the device
  DEVICE_TO_SERVER = 1,  // the device dials the gateway
};

// The values of the API's ruvo.network.EthernetBaseband.
enum class EthernetBaseband : uint8_t {
  BASEBAND_10BASE_T = 0,
  BASEBAND_100BASE_T = 1,
};

// Block masks of the plain configuration command pair.
inline constexpr uint32_t kIPConfigMask = 0x00000004;
inline constexpr uint32_t kIPConfigExtMask = 0x00400000;
// Both IP blocks, as one request asks for them.
inline constexpr uint32_t kIPConfigBothMask = kIPConfigMask | kIPConfigExtMask;

// Block 0x00000004, 108 bytes.
struct KXIPConfig {
  data::ConnectionMode ConnectionMode = data::ConnectionMode::SERVER_TO_DEVICE;
  uint8_t UseDHCP = 0;  // 1: the device takes its address by DHCP
  uint8_t UseDNS = 0;   // 1: ServerURL of the ext block names the server
  std::array<uint8_t, 1> Reserved1{};
  std::string IPAddr;      // dotted decimal
  std::string Gateway;     // default gateway
  std::string SubnetMask;  // dotted decimal
  std::string ServerAddr;  // the server the device dials in DEVICE_TO_SERVER mode
  uint16_t Port = 0;        // the device's own TCP port
  uint16_t ServerPort = 0;  // server TCP port in DEVICE_TO_SERVER mode
  uint16_t MTUSize = 0;
  EthernetBaseband Baseband = EthernetBaseband::BASEBAND_10BASE_T;
  std::array<uint8_t, 1> Reserved2{};
  uint16_t SSLServerPort = 0;  // server TLS port in DEVICE_TO_SERVER mode
  std::array<uint8_t, 30> Reserved3{};

  bool operator==(const KXIPConfig&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ConnectionMode", &KXIPConfig::ConnectionMode),
      util::conv::Field("UseDHCP", &KXIPConfig::UseDHCP),
      util::conv::Field("UseDNS", &KXIPConfig::UseDNS),
      util::conv::Field("Reserved1", &KXIPConfig::Reserved1),
      util::conv::Text("IPAddr", &KXIPConfig::IPAddr, 16),
      util::conv::Text("Gateway", &KXIPConfig::Gateway, 16),
      util::conv::Text("SubnetMask", &KXIPConfig::SubnetMask, 16),
      util::conv::Text("ServerAddr", &KXIPConfig::ServerAddr, 16),
      util::conv::Field("Port", &KXIPConfig::Port),
      util::conv::Field("ServerPort", &KXIPConfig::ServerPort),
      util::conv::Field("MTUSize", &KXIPConfig::MTUSize),
      util::conv::Field("Baseband", &KXIPConfig::Baseband),
      util::conv::Field("Reserved2", &KXIPConfig::Reserved2),
      util::conv::Field("SSLServerPort", &KXIPConfig::SSLServerPort),
      util::conv::Field("Reserved3", &KXIPConfig::Reserved3));
};
static_assert(util::conv::WireSize<KXIPConfig>() == 108);

// Block 0x00400000, 304 bytes.
struct KXIPConfigExt {
  std::string DNSAddr;    // DNS server address
  std::string ServerURL;  // server name, used instead of ServerAddr with UseDNS
  std::array<uint8_t, 32> Reserved{};

  bool operator==(const KXIPConfigExt&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Text("DNSAddr", &KXIPConfigExt::DNSAddr, 16),
      util::conv::Text("ServerURL", &KXIPConfigExt::ServerURL, 256),
      util::conv::Field("Reserved", &KXIPConfigExt::Reserved));
};
static_assert(util::conv::WireSize<KXIPConfigExt>() == 304);

}  // namespace proto::command::config::data

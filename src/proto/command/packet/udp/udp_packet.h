#pragma once

// The UDP device datagrams: always 1024 bytes, the 36-byte device packet
// header followed by a 988-byte payload, never encrypted. The gateway sends
// them from its port 51212 to the device port 51210; a device search goes to
// the limited broadcast address.
//
// This file holds the wire records of the datagrams and the conversion
// between a datagram and a packet; the exchanges are in
// proto/command/udp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "proto/command/config/data/ip_config.h"
#include "util/conv/record.h"

namespace proto::command::packet::udp {

using util::conv::FormatValue;

inline constexpr std::size_t kDatagramSize = 1024;
inline constexpr std::size_t kHeaderSize = 36;
inline constexpr std::size_t kPayloadSize = kDatagramSize - kHeaderSize;  // 988

// The port every device listens on.
inline constexpr uint16_t kDevicePort = 51210;
// Where a device search is sent.
inline constexpr char kSearchAddress[] = "255.255.255.255";

// The device command codes of the three UDP requests.
inline constexpr uint16_t kCmdUDPDiscover = 0x1000;   // KX_CMD_UDP_DISCOVER
inline constexpr uint16_t kCmdUDPGetConfig = 0x1001;  // KX_CMD_UDP_GET_CONFIG
inline constexpr uint16_t kCmdUDPSetConfig = 0x1002;  // KX_CMD_UDP_SET_CONFIG

inline constexpr std::array<uint8_t, 4> kStartCode = {'{', '{', '<', '<'};

// The device packet header as the datagrams carry it (36 bytes).
struct UDPPacketHeader {
  std::array<uint8_t, 4> StartCode = kStartCode;
  uint32_t Checksum = 0;
  uint32_t DeviceID = 0;
  uint8_t Flag = 0;
  uint8_t Version = 0;
  uint16_t SequenceNO = 0;
  uint16_t Index = 0;
  uint16_t TotalNo = 0;
  uint32_t PayloadSize = 0;
  uint16_t Code = 0;  // the result code in a reply: 0 and 1 mean success
  uint16_t Command = 0;
  uint32_t Param1 = 0;
  uint32_t Param2 = 0;

  bool operator==(const UDPPacketHeader&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("StartCode", &UDPPacketHeader::StartCode),
      util::conv::Field("Checksum", &UDPPacketHeader::Checksum),
      util::conv::Field("DeviceID", &UDPPacketHeader::DeviceID),
      util::conv::Field("Flag", &UDPPacketHeader::Flag),
      util::conv::Field("Version", &UDPPacketHeader::Version),
      util::conv::Field("SequenceNO", &UDPPacketHeader::SequenceNO),
      util::conv::Field("Index", &UDPPacketHeader::Index),
      util::conv::Field("TotalNo", &UDPPacketHeader::TotalNo),
      util::conv::Field("PayloadSize", &UDPPacketHeader::PayloadSize),
      util::conv::Field("Code", &UDPPacketHeader::Code),
      util::conv::Field("Command", &UDPPacketHeader::Command),
      util::conv::Field("Param1", &UDPPacketHeader::Param1),
      util::conv::Field("Param2", &UDPPacketHeader::Param2));
};
static_assert(util::conv::WireSize<UDPPacketHeader>() == kHeaderSize);

// The 8-byte header in front of each configuration block in a payload.
struct BlockHeader {
  uint32_t Mask = 0;
  uint32_t Size = 0;  // bytes that follow this header

  bool operator==(const BlockHeader&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Mask", &BlockHeader::Mask),
                                                     util::conv::Field("Size", &BlockHeader::Size));
};
static_assert(util::conv::WireSize<BlockHeader>() == 8);

// One device's answer to a search: the first 32 bytes of the reply payload.
struct KXUdpDeviceInfo {
  uint32_t DeviceID = 0;
  uint16_t DeviceType = 0;  // a ruvo.device.Type number
  uint8_t UseDhcp = 0;      // 1: the device takes its address by DHCP
  config::data::ConnectionMode ConnectionMode = config::data::ConnectionMode::SERVER_TO_DEVICE;
  std::string DeviceAddr;  // the device's IPv4 address, dotted decimal
  uint16_t DevicePort = 0;
  uint8_t Rs485Mode = 0;
  uint8_t Flag = 0;                        // see the accessors
  std::array<uint8_t, 4> ConnectedIP{};  // the device's server, first component first

  bool IsSSLSupported() const { return (Flag & 0x01) != 0; }
  bool IsSSLEnabled() const { return (Flag & 0x02) != 0; }
  bool IsDualIDSupported() const { return (Flag & 0x04) != 0; }
  bool UseAlphanumericID() const { return (Flag & 0x08) != 0; }

  bool operator==(const KXUdpDeviceInfo&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DeviceID", &KXUdpDeviceInfo::DeviceID),
      util::conv::Field("DeviceType", &KXUdpDeviceInfo::DeviceType),
      util::conv::Field("UseDhcp", &KXUdpDeviceInfo::UseDhcp),
      util::conv::Field("ConnectionMode", &KXUdpDeviceInfo::ConnectionMode),
      util::conv::Text("DeviceAddr", &KXUdpDeviceInfo::DeviceAddr, 16),
      util::conv::Field("DevicePort", &KXUdpDeviceInfo::DevicePort),
      util::conv::Field("Rs485Mode", &KXUdpDeviceInfo::Rs485Mode),
      util::conv::Field("Flag", &KXUdpDeviceInfo::Flag),
      util::conv::Field("ConnectedIP", &KXUdpDeviceInfo::ConnectedIP));
};
static_assert(util::conv::WireSize<KXUdpDeviceInfo>() == 32);

// The IP block of a get-IP-configuration reply (124 bytes): two block
// headers, which are not read, and the record.
struct IPConfigPayload {
  BlockHeader MainHdr;
  BlockHeader SubHdr;
  config::data::KXIPConfig IpConfig;

  bool operator==(const IPConfigPayload&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("MainHdr", &IPConfigPayload::MainHdr),
                                                     util::conv::Field("SubHdr", &IPConfigPayload::SubHdr),
                                                     util::conv::Field("IpConfig", &IPConfigPayload::IpConfig));
};
static_assert(util::conv::WireSize<IPConfigPayload>() == 124);

// The IP ext block of a get-IP-configuration reply (320 bytes), right after
// IPConfigPayload.
struct IPConfigExtPayload {
  BlockHeader MainHdr;
  BlockHeader SubHdr;
  config::data::KXIPConfigExt IpConfigExt;

  bool operator==(const IPConfigExtPayload&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("MainHdr", &IPConfigExtPayload::MainHdr),
                         util::conv::Field("SubHdr", &IPConfigExtPayload::SubHdr),
                         util::conv::Field("IpConfigExt", &IPConfigExtPayload::IpConfigExt));
};
static_assert(util::conv::WireSize<IPConfigExtPayload>() == 320);

// The leading payload bytes of a set-IP-configuration request (436 bytes):
// one header over both blocks, then each block with its own header.
struct SetIPConfigPayload {
  BlockHeader MainHdr{config::data::kIPConfigBothMask, 428};
  BlockHeader IpHdr{config::data::kIPConfigMask, 108};
  config::data::KXIPConfig IpConfig;
  BlockHeader ExtHdr{config::data::kIPConfigExtMask, 304};
  config::data::KXIPConfigExt IpConfigExt;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("MainHdr", &SetIPConfigPayload::MainHdr),
                         util::conv::Field("IpHdr", &SetIPConfigPayload::IpHdr),
                         util::conv::Field("IpConfig", &SetIPConfigPayload::IpConfig),
                         util::conv::Field("ExtHdr", &SetIPConfigPayload::ExtHdr),
                         util::conv::Field("IpConfigExt", &SetIPConfigPayload::IpConfigExt));
};
static_assert(util::conv::WireSize<SetIPConfigPayload>() == 436);

// A datagram as a packet: the header and the payload.
struct UDPPacket {
  UDPPacketHeader Header;
  // Empty when Header.PayloadSize is 0; otherwise (in a received packet)
  // all 988 payload bytes of the datagram, whatever PayloadSize says.
  std::vector<uint8_t> Payload;
};

// The header with its field names; payload bytes are never printed (a set
// request carries the device's network settings).
std::string FormatValue(const UDPPacket& packet, bool plus);

using Datagram = std::array<uint8_t, kDatagramSize>;

// The 1024 bytes sent for `packet`: the header, then the payload cut or
// zero-padded to 988 bytes.
Datagram Marshall(const UDPPacket& packet);

// Reads a received datagram as if it were zero-filled to 1024 bytes (bytes
// beyond 1024 are ignored): the first 36 bytes are the header, read as they
// stand; the payload is empty when PayloadSize is 0 and otherwise the other
// 988 bytes. Never fails.
UDPPacket Unmarshall(std::span<const uint8_t> datagram);

// OK when the reply's Code is 0 or 1; otherwise
// "Packet error: <code> <header with field names>".
absl::Status GetPacketError(const UDPPacketHeader& header);

}  // namespace proto::command::packet::udp

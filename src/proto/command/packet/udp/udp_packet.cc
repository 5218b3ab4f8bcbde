/*
 * Converts between UDPPackets and fixed 1024-byte datagrams, formats a packet for logs without its
 * payload bytes, and tests a reply's result code.
 */
#include "proto/command/packet/udp/udp_packet.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "util/err/error.h"
#include "util/fmt/value.h"

namespace proto::command::packet::udp {

std::string FormatValue(const UDPPacket& packet, bool plus) {
  std::string payload_size = std::to_string(packet.Payload.size());
  if (plus) {
    return absl::StrCat("{Header:", util::fmt::PlusV(packet.Header), " Payload:", payload_size, " bytes}");
  }
  return absl::StrCat("{", util::fmt::V(packet.Header), " ", payload_size, " bytes}");
}

Datagram Marshall(const UDPPacket& packet) {
  // The datagram starts zero-filled, so a short payload leaves zero padding. A longer one is cut:
  // a 1000-byte payload sends only its first 988 bytes.
  Datagram out{};
  std::vector<uint8_t> header = util::conv::ToBytes(packet.Header);
  std::copy(header.begin(), header.end(), out.begin());
  std::size_t n = std::min(packet.Payload.size(), kPayloadSize);
  std::copy_n(packet.Payload.begin(), n, out.begin() + kHeaderSize);
  return out;
}

UDPPacket Unmarshall(std::span<const uint8_t> datagram) {
  // A datagram shorter than 1024 bytes reads as zero-filled: a 20-byte datagram yields a header
  // whose fields past byte 20 are 0.
  Datagram buffer{};
  std::size_t n = std::min(datagram.size(), kDatagramSize);
  std::copy_n(datagram.begin(), n, buffer.begin());

  UDPPacket packet;
  // Cannot fail: the buffer always holds a whole header.
  (void)util::conv::FromBytes(std::span<const uint8_t>(buffer), packet.Header);
  if (packet.Header.PayloadSize != 0) {
    // All 988 remaining bytes are taken, not just PayloadSize of them.
    packet.Payload.assign(buffer.begin() + kHeaderSize, buffer.end());
  }
  return packet;
}

absl::Status GetPacketError(const UDPPacketHeader& header) {
  if (header.Code == 0 || header.Code == 1) {
    return absl::OkStatus();
  }
  return util::err::Error(absl::StrCat("Packet error: ", header.Code, " ", util::fmt::PlusV(header)));
}

}  // namespace proto::command::packet::udp

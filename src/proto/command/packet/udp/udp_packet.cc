#include "proto/command/packet/udp/udp_packet.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "util/fmt/value.h"

namespace proto::command::packet::udp {

using ::proto::packet::kHeaderSize;
using ::proto::packet::PacketHeader;

std::string FormatValue(const UDPPacket& packet, bool plus) {
  std::string payload_size = std::to_string(packet.Payload.size());
  if (plus) {
    return absl::StrCat("{Header:", util::fmt::PlusV(packet.Header), " Payload:", payload_size, " bytes}");
  }
  return absl::StrCat("{", util::fmt::V(packet.Header), " ", payload_size, " bytes}");
}

Datagram Marshall(const UDPPacket& packet) {
  Datagram out{};
  const std::array<uint8_t, kHeaderSize> header = packet.Header.ToWire();
  std::copy(header.begin(), header.end(), out.begin());
  std::size_t n = std::min(packet.Payload.size(), kPayloadSize);
  std::copy_n(packet.Payload.begin(), n, out.begin() + kHeaderSize);
  return out;
}

UDPPacket Unmarshall(std::span<const uint8_t> datagram) {
  Datagram buffer{};
  std::size_t n = std::min(datagram.size(), kDatagramSize);
  std::copy_n(datagram.begin(), n, buffer.begin());

  UDPPacket packet;
  // Cannot fail: the buffer always holds a whole header.
  packet.Header = *PacketHeader::Parse(buffer);
  if (packet.Header.PayloadSize != 0) {
    packet.Payload.assign(buffer.begin() + kHeaderSize, buffer.end());
  }
  return packet;
}

}  // namespace proto::command::packet::udp

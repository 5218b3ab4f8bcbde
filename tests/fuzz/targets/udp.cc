// UDP datagrams from the device port: the datagram itself, search replies
// and IP configuration replies.

#include <algorithm>

#include "fuzz/fuzz_target.h"
#include "proto/command/packet/udp/udp_packet.h"

namespace udp = proto::command::packet::udp;

FUZZ_TARGET(udp_datagram) {
  const udp::UDPPacket first = udp::Unmarshall(data);
  const udp::Datagram wire = udp::Marshall(first);
  const udp::UDPPacket second = udp::Unmarshall(wire);
  FUZZ_CHECK(second.Header == first.Header);
  // The payload re-reads as it was sent, zero-padded to the datagram.
  const size_t kept = std::min(first.Payload.size(), second.Payload.size());
  FUZZ_CHECK(std::equal(first.Payload.begin(), first.Payload.begin() + kept, second.Payload.begin()));
  (void)udp::FormatValue(first, true);

  // What the search and the IP configuration read from such a reply.
  udp::KXUdpDeviceInfo info;
  (void)util::conv::FromBytes(first.Payload, info);
  util::conv::Reader reader(first.Payload);
  udp::IPConfigPayload ip;
  udp::IPConfigExtPayload ext;
  util::conv::Decode(reader, ip);
  util::conv::Decode(reader, ext);
  (void)reader.ok();
}

FUZZ_SEEDS(udp_datagram) {
  udp::UDPPacket search;
  search.Header.Command = proto::packet::Command::KX_CMD_UDP_DISCOVER;
  search.Header.Flag = proto::packet::kFlagResponse;
  search.Payload = util::conv::ToBytes(udp::KXUdpDeviceInfo{});
  search.Header.PayloadSize = static_cast<uint32_t>(search.Payload.size());
  udp::UDPPacket ip;
  ip.Header.Command = proto::packet::Command::KX_CMD_UDP_GET_CONFIG;
  ip.Header.Flag = proto::packet::kFlagResponse;
  ip.Payload = util::conv::ToBytes(udp::IPConfigPayload{});
  const fuzz::Bytes ext = util::conv::ToBytes(udp::IPConfigExtPayload{});
  ip.Payload.insert(ip.Payload.end(), ext.begin(), ext.end());
  ip.Header.PayloadSize = static_cast<uint32_t>(ip.Payload.size());
  std::vector<fuzz::Bytes> seeds;
  for (const udp::UDPPacket& p : {search, ip}) {
    const udp::Datagram d = udp::Marshall(p);
    seeds.emplace_back(d.begin(), d.end());
  }
  seeds.push_back(fuzz::Bytes(seeds[0].begin(), seeds[0].begin() + 40));
  return seeds;
}

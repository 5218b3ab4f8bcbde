/*
 * Builds the UDP request packets. Each builder starts from a header with TotalNo 1 and the given
 * device ID, command and Param2. Only the set request adds a payload, and it records that
 * payload's encoded length in PayloadSize.
 */
#include "proto/command/udp/udp_request.h"

#include "util/conv/record.h"

namespace proto::command::udp {

namespace {

using packet::udp::UDPPacket;

// Header fields not set here keep their defaults, so PayloadSize stays 0 unless the caller fills a
// payload.
UDPPacket Request(uint32_t device_id, uint16_t command, uint32_t param2) {
  UDPPacket packet;
  packet.Header.DeviceID = device_id;
  packet.Header.TotalNo = 1;
  packet.Header.Command = command;
  packet.Header.Param2 = param2;
  return packet;
}

}  // namespace

// A broadcast search targets no particular device, so the device ID and Param2 are both 0.
UDPPacket makeSearchDeviceReqPacket() { return Request(0, packet::udp::kCmdUDPDiscover, 0); }

UDPPacket makeGetIPConfigReqPacket(uint32_t device_id) {
  return Request(device_id, packet::udp::kCmdUDPGetConfig, config::data::kIPConfigBothMask);
}

UDPPacket makeSetIPConfigReqPacket(uint32_t device_id, const config::data::KXIPConfig& ip_config,
                                   const config::data::KXIPConfigExt& ip_config_ext) {
  UDPPacket packet = Request(device_id, packet::udp::kCmdUDPSetConfig, config::data::kIPConfigBothMask);
  packet::udp::SetIPConfigPayload payload;
  payload.IpConfig = ip_config;
  payload.IpConfigExt = ip_config_ext;
  packet.Payload = util::conv::ToBytes(payload);
  // PayloadSize is taken from the encoded bytes rather than a constant, so it always matches what
  // is sent.
  packet.Header.PayloadSize = static_cast<uint32_t>(packet.Payload.size());
  return packet;
}

}  // namespace proto::command::udp

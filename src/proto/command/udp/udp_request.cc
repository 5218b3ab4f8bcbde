#include "proto/command/udp/udp_request.h"

#include <utility>
#include <vector>

#include "proto/packet/command.h"
#include "proto/packet/packet.h"
#include "util/conv/record.h"

namespace proto::command::udp {

namespace {

using packet::udp::UDPPacket;
using ::proto::packet::Command;

// A request as the gateway sends it: TotalNo 1; Flag, SequenceNO, Code and
// Param1 0.
UDPPacket Request(uint32_t device_id, Command command, uint32_t param2, std::vector<uint8_t> payload = {}) {
  const auto payload_size = static_cast<uint32_t>(payload.size());
  return UDPPacket{::proto::packet::PacketHeader::Make(device_id, 0, 0, 0, 1, payload_size, 0, command, 0, param2),
                   std::move(payload)};
}

}  // namespace

UDPPacket makeSearchDeviceReqPacket() { return Request(0, Command::KX_CMD_UDP_DISCOVER, 0); }

UDPPacket makeGetIPConfigReqPacket(uint32_t device_id) {
  return Request(device_id, Command::KX_CMD_UDP_GET_CONFIG, config::data::kIPConfigBothMask);
}

UDPPacket makeSetIPConfigReqPacket(uint32_t device_id, const config::data::KXIPConfig& ip_config,
                                   const config::data::KXIPConfigExt& ip_config_ext) {
  packet::udp::SetIPConfigPayload payload;
  payload.IpConfig = ip_config;
  payload.IpConfigExt = ip_config_ext;
  return Request(device_id, Command::KX_CMD_UDP_SET_CONFIG, config::data::kIPConfigBothMask,
                 util::conv::ToBytes(payload));
}

}  // namespace proto::command::udp

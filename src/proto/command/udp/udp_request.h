#pragma once

// The three UDP device requests. Each builder returns a fresh packet; the
// datagram layer pads it to 1024 bytes when it is sent.

#include <cstdint>

#include "proto/command/config/data/ip_config.h"
#include "proto/command/packet/udp/udp_packet.h"

namespace proto::command::udp {

// Device search: device ID 0, command 0x1000, PayloadSize 0.
packet::udp::UDPPacket makeSearchDeviceReqPacket();

// Read of both IP blocks: command 0x1001, Param2 0x400004, PayloadSize 0.
packet::udp::UDPPacket makeGetIPConfigReqPacket(uint32_t device_id);

// Write of both IP blocks: command 0x1002, Param2 0x400004, PayloadSize 436,
// the payload laid out as SetIPConfigPayload.
packet::udp::UDPPacket makeSetIPConfigReqPacket(uint32_t device_id, const config::data::KXIPConfig& ip_config,
                                                const config::data::KXIPConfigExt& ip_config_ext);

}  // namespace proto::command::udp

#pragma once

// Device search of the Connect service: a UDP broadcast on the local subnet
// and the list of every device that answered. The Connect service's
// SearchDevice forwards its request here.

#include "absl/status/statusor.h"
#include "orvelin/service/connect/connect.pb.h"
#include "proto/command/packet/udp/udp_packet.h"
#include "proto/command/udp/udp_cmd_handler.h"

namespace gateway::service::connect::impl {

// Runs the search for `request.timeout()` milliseconds through
// `udpCmdHandler` and answers one SearchDeviceInfo per answer, in arrival
// order with duplicates kept. Errors: status 13 with the search's own text
// ("Cannot send the UDP search packet: ...", "Cannot receive the UDP search
// packets: ...", "Invalid device info: ..."); status 5 "No device found in
// the subnet" when nothing answered (always so for a time-out of 0). Blocks
// the calling thread for the time-out, at most
// proto::command::udp::kMaxSearchTimeoutMs, or until its caller has gone
// (util/cancel); any thread may call it.
absl::StatusOr<ruvo::connect::SearchDeviceResponse> SearchDevice(
    proto::command::udp::UDPCmdHandler& udpCmdHandler, const ruvo::connect::SearchDeviceRequest& request);

// One search answer as the API shows it.
ruvo::connect::SearchDeviceInfo ConvertToSearchDeviceInfo(const proto::command::packet::udp::KXUdpDeviceInfo& info);

}  // namespace gateway::service::connect::impl

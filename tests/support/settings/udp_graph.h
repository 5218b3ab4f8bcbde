#pragma once

// The UDP service on the shared service graph, with its own UDP command socket
// on 127.0.0.1 (a system-chosen port) and a scripted device peer; and a client
// stub.

#include <memory>

#include "gateway/service/udp/impl/udp_impl.h"
#include "orvelin/service/udp/udp.grpc.pb.h"
#include "proto/command/packet/udp/udp_cmd_packet_handler.h"
#include "proto/command/udp/udp_cmd_handler.h"
#include "proto/socket/udp/udp.h"
#include "support/service/service_graph.h"
#include "support/udp/udp_peer.h"

namespace settingstest {

// Requests go to the port of `device`, a scripted UDP peer on 127.0.0.1, at
// whatever address a call names; replies are waited for 5 s.
class UdpGraph : public servicetest::ServiceGraph {
 public:
  UdpGraph();
  // The gateway's UDP port (where a device answers).
  uint16_t gateway_port() const;

  test_support::udp::UdpPeer device{"127.0.0.1", 0};

  proto::socket::udp::DefaultUDPHandler socket;
  proto::command::packet::udp::DefaultUDPCmdPacketHandler packets{socket};
  std::unique_ptr<proto::command::udp::DefaultUDPCmdHandler> udp_cmd;
  std::unique_ptr<gateway::service::udp::impl::DefaultUdpImpl> impl;
  std::unique_ptr<ruvo::udp::UDP::Stub> stub;
};

}  // namespace settingstest

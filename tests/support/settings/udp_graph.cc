/*
 * Builds the UDP graph in dependency order. It checks the scripted peer and binds the command
 * socket to a system-chosen loopback port. Then it creates the command handler aimed at the peer's
 * port, the service over it, the server and the stub.
 */
#include "support/settings/udp_graph.h"

#include <gtest/gtest.h>

#include "gateway/service/udp/udp.h"

namespace settingstest {

UdpGraph::UdpGraph() {
  EXPECT_TRUE(device.ok()) << device.error();
  absl::Status s = socket.InitUDP("127.0.0.1", 0);
  EXPECT_TRUE(s.ok()) << s;
  udp_cmd = std::make_unique<proto::command::udp::DefaultUDPCmdHandler>(
      packets, proto::command::udp::UDPCmdOptions{"127.0.0.1", device.port(), absl::Seconds(5)});
  impl = std::make_unique<gateway::service::udp::impl::DefaultUdpImpl>(*udp_cmd);
  AddService(gateway::service::udp::NewUdpService(*impl));
  Start();
  stub = ruvo::udp::UDP::NewStub(NewChannel());
}

uint16_t UdpGraph::gateway_port() const {
  auto endpoint = socket.LocalEndpoint();
  // Returns 0 when the socket has no local endpoint, for example after a failed InitUDP.
  return endpoint ? endpoint->port() : 0;
}

}  // namespace settingstest

#pragma once

// The Network, Time and UDP services on the shared service graph (one device
// link, a DeviceManager, the command and configuration handlers, a TLS gRPC
// server), each with a client stub. The UDP graph also opens its own UDP
// command socket on 127.0.0.1 with a system-chosen port.

#include <memory>

#include "gateway/service/network/impl/network_impl.h"
#include "gateway/service/time/impl/time_impl.h"
#include "gateway/service/udp/impl/udp_impl.h"
#include "orvelin/service/network/network.grpc.pb.h"
#include "orvelin/service/time/time.grpc.pb.h"
#include "orvelin/service/udp/udp.grpc.pb.h"
#include "proto/command/packet/udp/udp_cmd_packet_handler.h"
#include "proto/command/udp/udp_cmd_handler.h"
#include "proto/socket/udp/udp.h"
#include "support/service/service_graph.h"
#include "support/udp/udp_peer.h"

namespace settingstest {

class NetworkGraph : public servicetest::ServiceGraph {
 public:
  NetworkGraph();
  gateway::service::network::impl::DefaultNetworkImpl impl{manager, config};
  std::unique_ptr<ruvo::network::Network::Stub> stub;
};

class TimeGraph : public servicetest::ServiceGraph {
 public:
  TimeGraph();
  gateway::service::time::impl::DefaultTimeImpl impl{manager, device_handler, config};
  std::unique_ptr<ruvo::time::Time::Stub> stub;
};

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

#pragma once

// The Server service on the shared service graph (one device link whose
// matching requests reach the graph's server-matching handler, a
// DeviceManager, a TLS gRPC server) and a client stub.

#include <memory>

#include "gateway/service/server/server.h"
#include "orvelin/service/server/server.grpc.pb.h"
#include "proto/command/server/server.h"
#include "support/service/service_graph.h"

namespace servertest {

struct ServerGraph : servicetest::ServiceGraph {
  ServerGraph() {
    AddService(gateway::service::server::NewServerService(impl));
    Start();
    stub = ruvo::server::Server::NewStub(NewChannel());
  }
  std::shared_ptr<proto::command::server::DefaultServerHandler> server_handler = servicetest::NewServerHandler(*this);
  gateway::service::server::impl::DefaultServerImpl impl{manager, server_handler};
  std::unique_ptr<ruvo::server::Server::Stub> stub;
};

}  // namespace servertest

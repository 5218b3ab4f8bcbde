#pragma once

// The Event service on the shared service graph (one device link whose
// notifications reach the graph's realtime registry, a DeviceManager, the
// command and configuration handlers, a TLS gRPC server) and a client stub.

#include <memory>

#include "gateway/service/event/event.h"
#include "orvelin/service/event/event.grpc.pb.h"
#include "proto/command/event/event.h"
#include "support/service/config_graph.h"

namespace eventtest {

struct EventGraph : servicetest::ConfigGraph {
  EventGraph() {
    AddService(gateway::service::event::NewEventService(impl));
    Start();
    stub = ruvo::event::Event::NewStub(NewChannel());
  }
  proto::command::event::DefaultEventHandler event_handler{link.async, *realtime};
  gateway::service::event::impl::DefaultEventImpl impl{manager, event_handler, config};
  std::unique_ptr<ruvo::event::Event::Stub> stub;
};

}  // namespace eventtest

#pragma once

// The Access and Schedule services on the shared service graph (one device
// link, a DeviceManager, a TLS gRPC server) with a client stub for each.

#include <memory>

#include "gateway/service/access/impl/access_impl.h"
#include "gateway/service/schedule/impl/schedule_impl.h"
#include "orvelin/service/access/access.grpc.pb.h"
#include "orvelin/service/schedule/schedule.grpc.pb.h"
#include "proto/command/access/access.h"
#include "proto/command/schedule/schedule.h"
#include "support/service/service_graph.h"

namespace accesstest {

class AccessGraph : public servicetest::ServiceGraph {
 public:
  AccessGraph();

  proto::command::access::DefaultAccessHandler access_handler{link.async};
  proto::command::schedule::DefaultScheduleHandler schedule_handler{link.async};
  gateway::service::access::impl::DefaultAccessImpl access{manager, access_handler};
  gateway::service::schedule::impl::DefaultScheduleImpl schedule{manager, schedule_handler};
  std::unique_ptr<ruvo::access::Access::Stub> stub;
  std::unique_ptr<ruvo::schedule::Schedule::Stub> schedule_stub;
};

}  // namespace accesstest

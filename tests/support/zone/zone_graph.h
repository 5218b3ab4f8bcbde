#pragma once

// The zone services on the shared service graph (one device link, a
// DeviceManager, a TLS gRPC server) over one zone command handler. The
// implementations stay inside the graph, so that a test includes only the
// schema of the kinds it calls; it makes their stubs over `channel`.

#include <memory>

#include <grpcpp/channel.h>

#include "support/service/service_graph.h"

namespace zonetest {

class ZoneGraph : public servicetest::ServiceGraph {
 public:
  ZoneGraph();
  ~ZoneGraph() override;

  // One channel to the graph's server for every zone stub.
  std::shared_ptr<grpc::Channel> channel;

 private:
  struct Services;  // the zone command handler and the seven implementations
  std::unique_ptr<Services> services_;
};

}  // namespace zonetest

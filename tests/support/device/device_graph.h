#pragma once

// The Device service on the shared service graph (one device link, a
// DeviceManager, the command and configuration handlers, a TLS gRPC server),
// optionally with ruvo.admin.Admin beside it; and a client stub.

#include <memory>

#include "gateway/service/device/impl/device_impl.h"
#include "orvelin/service/device/device.grpc.pb.h"
#include "support/service/config_graph.h"

namespace devicetest {

class DeviceGraph : public servicetest::ConfigGraph {
 public:
  // `with_admin`: also register the process-wide Admin service (once per
  // process: its wrapper is a singleton).
  explicit DeviceGraph(bool with_admin = false);

  gateway::service::device::impl::DefaultDeviceImpl impl{manager, link.conn_cmd, device_handler, config};
  std::unique_ptr<ruvo::device::Device::Stub> stub;
};

}  // namespace devicetest

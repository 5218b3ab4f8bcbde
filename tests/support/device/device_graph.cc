#include "support/device/device_graph.h"

#include "gateway/service/device/device.h"

namespace devicetest {

DeviceGraph::DeviceGraph(bool with_admin) {
  AddService(gateway::service::device::NewDeviceService(impl));
  Start(with_admin);
  stub = ruvo::device::Device::NewStub(NewChannel());
}

}  // namespace devicetest

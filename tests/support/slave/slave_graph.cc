/*
 * Builds the slave test graph: it registers the RS485, Wiegand and Device services on the
 * inherited ConfigGraph, calls Start, and then creates one client stub per service, each on its
 * own channel from NewChannel.
 */
#include "support/slave/slave_graph.h"

#include "gateway/service/device/device.h"
#include "gateway/service/rs485/rs485.h"
#include "gateway/service/wiegand/wiegand.h"

namespace slavetest {

SlaveGraph::SlaveGraph() {
  AddService(gateway::service::rs485::NewRS485Service(rs485_impl));
  AddService(gateway::service::wiegand::NewWiegandService(wiegand_impl));
  AddService(gateway::service::device::NewDeviceService(device_impl));
  Start();
  rs485 = ruvo::rs485::RS485::NewStub(NewChannel());
  wiegand = ruvo::wiegand::Wiegand::NewStub(NewChannel());
  device = ruvo::device::Device::NewStub(NewChannel());
}

}  // namespace slavetest

#pragma once

// The RS485 and Wiegand services on the shared service graph, with the
// Device service beside them (to show where a call addressed to a
// registered slave goes), and a client stub for each.

#include <memory>

#include "gateway/service/device/impl/device_impl.h"
#include "gateway/service/rs485/impl/rs485_impl.h"
#include "gateway/service/wiegand/impl/wiegand_impl.h"
#include "orvelin/service/device/device.grpc.pb.h"
#include "orvelin/service/rs485/rs485.grpc.pb.h"
#include "orvelin/service/wiegand/wiegand.grpc.pb.h"
#include "proto/command/slave/slave.h"
#include "support/service/config_graph.h"

namespace slavetest {

class SlaveGraph : public servicetest::ConfigGraph {
 public:
  SlaveGraph();

  proto::command::slave::DefaultSlaveHandler slave_handler{link.async};
  gateway::service::rs485::impl::DefaultSetConfigHandler set_config{config};
  gateway::service::rs485::impl::DefaultRS485Impl rs485_impl{manager, config, slave_handler, set_config};
  gateway::service::wiegand::impl::DefaultWiegandImpl wiegand_impl{manager, config, slave_handler};
  gateway::service::device::impl::DefaultDeviceImpl device_impl{manager, link.conn_cmd, device_handler, config};
  std::unique_ptr<ruvo::rs485::RS485::Stub> rs485;
  std::unique_ptr<ruvo::wiegand::Wiegand::Stub> wiegand;
  std::unique_ptr<ruvo::device::Device::Stub> device;
  // The fixture's default stub.
  std::unique_ptr<ruvo::rs485::RS485::Stub>& stub = rs485;
};

}  // namespace slavetest

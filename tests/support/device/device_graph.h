#pragma once

// The Device service wired end to end for tests and benchmarks: the device
// link of one LinkGraph (TCP and TLS device listeners on 127.0.0.1), a
// DeviceManager over its connection table, the device-command and
// configuration handlers, DefaultDeviceImpl, and a gRPC server on a free
// port (TLS with test certificates) serving ruvo.device.Device, optionally
// with ruvo.admin.Admin beside it; and a client stub.

#include <chrono>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>

#include "gateway/service/device/impl/device_impl.h"
#include "orvelin/service/device/device.grpc.pb.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/device/device.h"
#include "proto/device/default_device_manager.h"
#include "support/link/link_graph.h"
#include "support/service/certs.h"

namespace devicetest {

// Refuses every dial: these graphs only accept devices.
class NoDialer final : public proto::device::ConnectHandler {
 public:
  absl::StatusOr<proto::device::DialResult> Connect(const std::string&, std::optional<uint32_t>) override;
  absl::StatusOr<proto::device::DialResult> ConnectSSL(const std::string&, std::optional<uint32_t>) override;
};

class DeviceGraph {
 public:
  // `with_admin`: also register the process-wide Admin service (once per
  // process: its wrapper is a singleton).
  explicit DeviceGraph(bool with_admin = false);
  ~DeviceGraph();

  // A negative `max_metadata_size` keeps the client's default limit.
  std::shared_ptr<grpc::Channel> NewChannel(int max_metadata_size = -1) const;

  linktest::LinkGraph link;
  proto::device::LinkConnTable conn_table{link.table};
  NoDialer dialer;
  proto::device::DefaultDeviceManager manager{conn_table, dialer};
  proto::command::device::DefaultDeviceHandler device_handler{link.async};
  proto::command::config::common::DefaultConfigCommonHandler config_common{link.async};
  proto::command::config::factory::DefaultFactoryHandler factory{config_common};
  proto::command::config::rs485::DefaultRS485Handler rs485{config_common};
  proto::command::config::DefaultConfigHandler config{{.rs485 = &rs485, .factory = &factory}};
  gateway::service::device::impl::DefaultDeviceImpl impl{manager, link.conn_cmd, device_handler, config};

  std::unique_ptr<ruvo::device::Device::Stub> stub;

 private:
  test_support::service::TempDir dir_;
  std::string ca_;
  std::unique_ptr<grpc::Service> service_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace devicetest

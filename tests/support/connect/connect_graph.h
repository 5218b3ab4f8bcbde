#pragma once

// The Connect service wired end to end for tests: the device link of one
// LinkGraph (TCP and TLS device listeners on 127.0.0.1), a DeviceManager over
// its connection table, the configuration codec with the IP and WLAN block
// handlers and the facade, DefaultConnectImpl over them, and a gRPC server on
// a free port (TLS with test certificates) serving ruvo.connect.Connect; and a
// client stub.
//
// What the host would supply is scripted instead: the gateway's outbound
// address (`outbound`), the CA certificate sent by EnableSSL (`root_ca`) and
// the UDP search (`search`, which never touches a network). Set them before
// the calls that read them.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "absl/status/statusor.h"
#include "gateway/service/connect/impl/connect_impl.h"
#include "orvelin/service/connect/connect.grpc.pb.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/config/ip/ip.h"
#include "proto/command/config/wlan/wlan.h"
#include "proto/command/udp/udp_cmd_handler.h"
#include "proto/device/default_device_manager.h"
#include "support/service/service_graph.h"
#include "support/link/link_graph.h"
#include "support/service/certs.h"

namespace connecttest {

// A UDP search that answers what the test put in.
class ScriptedSearch final : public proto::command::udp::UDPCmdHandler {
 public:
  absl::StatusOr<std::vector<proto::command::packet::udp::KXUdpDeviceInfo>> found;

  absl::StatusOr<proto::command::udp::IPConfigRecords> GetIPConfig(uint32_t, const std::string&) override;
  absl::StatusOr<std::vector<proto::command::packet::udp::KXUdpDeviceInfo>> SearchDevice(uint32_t) override {
    return found;
  }
  absl::Status SetIPConfig(uint32_t, const std::string&, const proto::command::config::data::KXIPConfig&,
                           const proto::command::config::data::KXIPConfigExt&) override;
};

class ConnectGraph {
 public:
  ConnectGraph();
  ~ConnectGraph();

  std::optional<std::string> outbound = "192.0.2.7";
  std::string root_ca = "-----BEGIN CERTIFICATE-----\nTEST CA\n-----END CERTIFICATE-----\n";
  ScriptedSearch search;

  linktest::LinkGraph link;
  proto::device::LinkConnTable conn_table{link.table};
  servicetest::NoDialer dialer;
  proto::device::DefaultDeviceManager manager{conn_table, dialer};
  proto::command::config::common::DefaultConfigCommonHandler config_common{link.async};
  proto::command::config::ip::DefaultIPHandler ip{config_common};
  proto::command::config::wlan::DefaultWLANHandler wlan{config_common};
  proto::command::config::DefaultConfigHandler config{{.ip = &ip, .wlan = &wlan}, [this] { return outbound; }};
  gateway::service::connect::impl::DefaultConnectImpl impl{
      manager, {.config = &config, .conn = &link.conn_cmd, .udp = &search, .root_ca = [this] { return root_ca; }}};

  std::unique_ptr<ruvo::connect::Connect::Stub> stub;

 private:
  test_support::service::TempDir dir_;
  std::unique_ptr<grpc::Service> service_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace connecttest

#pragma once

// The base of every device-facing service's graph in tests and benchmarks,
// over one device link: a LinkGraph (TCP and TLS device listeners on
// 127.0.0.1), a DeviceManager over its connection table, the device-command
// handler, and one gRPC server on a free port (TLS with test certificates).
// What only some services use comes with the graph that needs it: the
// configuration handlers (config_graph.h), the event handler, the
// server-matching handler (NewServerHandler).
//
// A service's graph derives from ServiceGraph (ConfigGraph when its service
// reads or writes configuration blocks), adds its implementation as a member,
// registers its wrapper with AddService and calls Start in its constructor,
// then makes its stub from NewChannel:
//
//   struct StatusGraph : servicetest::ConfigGraph {
//     StatusGraph() {
//       AddService(status::NewStatusService(impl));
//       Start();
//       stub = ruvo::status::Status::NewStub(NewChannel());
//     }
//     status::impl::DefaultStatusImpl impl{manager, config};
//     std::unique_ptr<ruvo::status::Status::Stub> stub;
//   };

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "proto/command/device/device.h"
#include "proto/command/event/realtime.h"
#include "proto/device/default_device_manager.h"
#include "support/link/link_graph.h"
#include "support/service/certs.h"

namespace proto::command::server {
class DefaultServerHandler;
}  // namespace proto::command::server

namespace servicetest {

// Refuses every dial: these graphs only accept devices.
class NoDialer final : public proto::device::ConnectHandler {
 public:
  absl::StatusOr<proto::device::DialResult> Connect(const std::string&, std::optional<uint32_t>) override;
  absl::StatusOr<proto::device::DialResult> ConnectSSL(const std::string&, std::optional<uint32_t>) override;
};

// Hands the link's matching requests to the graph's server-matching handler,
// which is built after the link because it answers over the link's transport.
class ServerRequestRelay final : public proto::handler::packet::ServerRequestHandler {
 public:
  void Set(std::shared_ptr<proto::handler::packet::ServerRequestHandler> target);
  absl::Status HandleRequest(const proto::packet::SimplePacket& packet) override;

 private:
  std::mutex mu_;
  std::shared_ptr<proto::handler::packet::ServerRequestHandler> target_;
};

class ServiceGraph {
 public:
  ServiceGraph();
  virtual ~ServiceGraph();  // Stop()
  ServiceGraph(const ServiceGraph&) = delete;
  ServiceGraph& operator=(const ServiceGraph&) = delete;

  // Registers a wrapper, kept for the graph's life; before Start only.
  void AddService(std::unique_ptr<grpc::Service> service);
  // Starts the gRPC server with every added service; `with_admin` also
  // registers the process-wide Admin service (at most one graph with it per
  // process: its wrapper is a singleton).
  void Start(bool with_admin = false);
  // Shuts the gRPC server down: open streams are cancelled and their sources
  // released, which reach into the handlers of the graph. A derived graph's
  // members go before this base's destructor runs, so whoever destroys one
  // stops it first (ServiceTest does). Idempotent.
  void Stop();
  // A new TLS channel to the server. A negative `max_metadata_size` keeps the
  // client's default limit on response metadata.
  std::shared_ptr<grpc::Channel> NewChannel(int max_metadata_size = -1) const;
  // For clients in other processes: the gRPC port (after Start) and the file
  // of the CA that signed the server's certificate.
  int port() const { return port_; }
  std::string CAFile() const { return dir_.File("ca.crt"); }

  // The realtime registry of this graph; the link hands it every event
  // notification.
  std::shared_ptr<proto::command::event::RealtimeRegistry> realtime =
      std::make_shared<proto::command::event::RealtimeRegistry>();
  std::shared_ptr<ServerRequestRelay> server_requests = std::make_shared<ServerRequestRelay>();
  linktest::LinkGraph link{realtime, server_requests};
  proto::device::LinkConnTable conn_table{link.table};
  NoDialer dialer;
  // Capability records are read over this graph's link (the device handler
  // below; it is built before any device connects).
  proto::device::DefaultDeviceManager manager{
      conn_table, dialer,
      {.reconnect_interval_ms = nullptr,
       .capability_fetch = [this](const proto::device::Conn& conn, uint32_t id) {
         return device_handler.GetCapability(conn, id);
       }}};
  proto::command::device::DefaultDeviceHandler device_handler{link.async};

 private:
  test_support::service::TempDir dir_;
  std::string ca_;
  std::vector<std::unique_ptr<grpc::Service>> services_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

// A graph that stops its server before its own members go, for owners other
// than ServiceTest (which stops its graph in TearDown): the benchmarks.
template <typename Graph>
struct StoppedFirst final : Graph {
  ~StoppedFirst() override { this->Stop(); }
};

// A server-matching handler over the graph's link, made the one the link
// hands every matching request to.
std::shared_ptr<proto::command::server::DefaultServerHandler> NewServerHandler(ServiceGraph& graph);

}  // namespace servicetest

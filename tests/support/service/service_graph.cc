/*
 * Puts the shared service graph into action. Construction makes the test certificates. Services
 * collect until Start builds one TLS gRPC server on a loopback port that the system picks, and
 * Stop takes it down. NoDialer fails every outgoing dial. ServerRequestRelay forwards link
 * requests to a handler that NewServerHandler sets later; until then it drops each request and
 * reports success.
 */
#include "support/service/service_graph.h"

#include "gateway/service/service.h"
#include "proto/command/server/server.h"
#include "util/err/error.h"

namespace servicetest {

absl::StatusOr<proto::device::DialResult> NoDialer::Connect(const std::string&, std::optional<uint32_t>) {
  return util::err::Error("Cannot connect to the device: dialling is off in this test");
}
absl::StatusOr<proto::device::DialResult> NoDialer::ConnectSSL(const std::string&, std::optional<uint32_t>) {
  return util::err::Error("Cannot connect to the device: dialling is off in this test");
}

void ServerRequestRelay::Set(std::shared_ptr<proto::handler::packet::ServerRequestHandler> target) {
  std::lock_guard lock(mu_);
  target_ = std::move(target);
}

absl::Status ServerRequestRelay::HandleRequest(const proto::packet::SimplePacket& packet) {
  std::shared_ptr<proto::handler::packet::ServerRequestHandler> target;
  {
    std::lock_guard lock(mu_);
    // The handler is copied under the lock and called outside it. Set can then run during a
    // request, and the copy keeps the old handler alive until the call returns.
    target = target_;
  }
  return target == nullptr ? absl::OkStatus() : target->HandleRequest(packet);
}

ServiceGraph::ServiceGraph() {
  test_support::service::MakeTestCertificates(dir_.path());
  ca_ = test_support::service::ReadFileOrDie(dir_.File("ca.crt"));
}

ServiceGraph::~ServiceGraph() { Stop(); }

void ServiceGraph::Stop() {
  if (server_) {
    server_->Shutdown();
    // Resetting makes any later Stop, such as the destructor's after TearDown, do nothing.
    server_.reset();
  }
}

void ServiceGraph::AddService(std::unique_ptr<grpc::Service> service) { services_.push_back(std::move(service)); }

void ServiceGraph::Start(bool with_admin) {
  grpc::SslServerCredentialsOptions ssl;
  ssl.pem_key_cert_pairs.push_back({test_support::service::ReadFileOrDie(dir_.File("server_key.pem")),
                                    test_support::service::ReadFileOrDie(dir_.File("server.crt"))});
  grpc::ServerBuilder builder;
  // The system picks a free port, and BuildAndStart writes the chosen one into port_.
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(ssl), &port_);
  // The gateway's default rpc_server.max_recv_size, for uploads larger than
  // gRPC's own default.
  builder.SetMaxReceiveMessageSize(75497472);
  for (const auto& service : services_) {
    builder.RegisterService(service.get());
  }
  if (with_admin) {
    builder.RegisterService(&gateway::service::admin::ProcessService());
  }
  server_ = builder.BuildAndStart();
}

std::shared_ptr<proto::command::server::DefaultServerHandler> NewServerHandler(ServiceGraph& graph) {
  auto handler = std::make_shared<proto::command::server::DefaultServerHandler>(graph.link.packets);
  // Replaces any handler the relay held before, so later requests go only to this one.
  graph.server_requests->Set(handler);
  return handler;
}

std::shared_ptr<grpc::Channel> ServiceGraph::NewChannel(int max_metadata_size) const {
  return test_support::service::TlsChannel(port_, ca_, -1, max_metadata_size);
}

}  // namespace servicetest

/*
 * Stands up the Connect service behind a TLS gRPC server on a loopback port with freshly made test
 * certificates. It also gives the scripted UDP search IP configuration calls that always fail.
 */
#include "support/connect/connect_graph.h"

#include "gateway/service/connect/connect.h"

namespace connecttest {

// Both IP configuration calls fail with UnimplementedError; only SearchDevice returns scripted
// data.
absl::StatusOr<proto::command::udp::IPConfigRecords> ScriptedSearch::GetIPConfig(uint32_t, const std::string&) {
  return absl::UnimplementedError("not used by the Connect service");
}

absl::Status ScriptedSearch::SetIPConfig(uint32_t, const std::string&,
                                         const proto::command::config::data::KXIPConfig&,
                                         const proto::command::config::data::KXIPConfigExt&) {
  return absl::UnimplementedError("not used by the Connect service");
}

ConnectGraph::ConnectGraph() {
  test_support::service::MakeTestCertificates(dir_.path());
  const std::string ca = test_support::service::ReadFileOrDie(dir_.File("ca.crt"));
  grpc::SslServerCredentialsOptions ssl;
  ssl.pem_key_cert_pairs.push_back({test_support::service::ReadFileOrDie(dir_.File("server_key.pem")),
                                    test_support::service::ReadFileOrDie(dir_.File("server.crt"))});
  grpc::ServerBuilder builder;
  // Port 0 lets the OS choose; BuildAndStart writes the chosen port into `port_`, which the stub's
  // channel then uses.
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(ssl), &port_);
  service_ = gateway::service::connect::NewConnectService(impl);
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  stub = ruvo::connect::Connect::NewStub(test_support::service::TlsChannel(port_, ca));
}

ConnectGraph::~ConnectGraph() {
  // `server_` is null if BuildAndStart failed.
  if (server_) {
    server_->Shutdown();
  }
}

}  // namespace connecttest

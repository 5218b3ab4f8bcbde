/*
 * Wires the Device service into a TLS gRPC server on a free loopback port, optionally beside the
 * Admin service. It also supplies a dialer that rejects every outgoing connection.
 */
#include "support/device/device_graph.h"

#include "gateway/service/admin/admin.h"
#include "gateway/service/device/device.h"
#include "util/err/error.h"

namespace devicetest {

// Both dial methods return the same error, so no outgoing device connection succeeds through this
// dialer.
absl::StatusOr<proto::device::DialResult> NoDialer::Connect(const std::string&, std::optional<uint32_t>) {
  return util::err::Error("Cannot connect to the device: dialling is off in this test");
}
absl::StatusOr<proto::device::DialResult> NoDialer::ConnectSSL(const std::string&, std::optional<uint32_t>) {
  return util::err::Error("Cannot connect to the device: dialling is off in this test");
}

DeviceGraph::DeviceGraph(bool with_admin) {
  test_support::service::MakeTestCertificates(dir_.path());
  ca_ = test_support::service::ReadFileOrDie(dir_.File("ca.crt"));
  grpc::SslServerCredentialsOptions ssl;
  ssl.pem_key_cert_pairs.push_back({test_support::service::ReadFileOrDie(dir_.File("server_key.pem")),
                                    test_support::service::ReadFileOrDie(dir_.File("server.crt"))});
  grpc::ServerBuilder builder;
  // Port 0 asks the OS for a free port, which BuildAndStart writes to `port_`.
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(ssl), &port_);
  service_ = gateway::service::device::NewDeviceService(impl);
  builder.RegisterService(service_.get());
  if (with_admin) {
    gateway::service::admin::RegisterAdminService(builder);
  }
  server_ = builder.BuildAndStart();
  // The stub's channel trusts the CA read above.
  stub = ruvo::device::Device::NewStub(NewChannel());
}

DeviceGraph::~DeviceGraph() {
  if (server_) {
    server_->Shutdown();
  }
}

// Every channel connects to `port_` and trusts the same CA.
std::shared_ptr<grpc::Channel> DeviceGraph::NewChannel(int max_metadata_size) const {
  return test_support::service::TlsChannel(port_, ca_, -1, max_metadata_size);
}

}  // namespace devicetest

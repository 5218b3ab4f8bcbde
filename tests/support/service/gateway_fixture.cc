/*
 * Starts an in-process gateway for a test. SetUp writes test certificates and a base config, and
 * fills deps_ with the fakes. A test may then change config_ before calling Start, which launches
 * the gateway and opens a TLS channel to it.
 */
#include "support/service/gateway_fixture.h"

namespace test_support::service {

void GatewayFixture::SetUp() {
  MakeTestCertificates(dir_.path());
  ca_ = ReadFileOrDie(dir_.File("ca.crt"));
  config_.SetDefault();
  config_.Cert.Dir = dir_.path();
  // Port 0 lets the system choose; Start reads the chosen port back from the running gateway.
  config_.GRPCServer.Port = 0;
  config_.GRPCServer.MaxRecvSize = 64 * 1024;
  config_.DeviceServer.IP = "127.0.0.1";
  deps_ = {&device_server_, &udp_, &master_};
}

void GatewayFixture::TearDown() {
  if (gateway_) {
    gateway_->Shutdown();
  }
}

void GatewayFixture::Start() {
  absl::StatusOr<std::unique_ptr<gateway::RunningGateway>> g = gateway::StartGateway(config_, {}, deps_);
  ASSERT_TRUE(g.ok()) << g.status();
  gateway_ = std::move(*g);
  channel_ = TlsChannel(gateway_->grpc_port(), ca_);
}

}  // namespace test_support::service

#pragma once

// A gateway started in-process on a free gRPC port with test certificates,
// fakes for the device server and the master link, and a TLS channel to it.

#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "absl/synchronization/notification.h"
#include "gateway/startup.h"
#include "proto/socket/udp/udp.h"
#include "support/service/certs.h"

namespace test_support::service {

class FakeDeviceServer final : public gateway::DeviceServer {
 public:
  absl::StatusOr<gateway::DevicePorts> Start(int port, int ssl_port) override {
    started = true;
    if (!start_error.ok()) {
      return start_error;
    }
    return gateway::DevicePorts{port, ssl_port};
  }
  void Stop() override { stopped = true; }
  absl::Status start_error;
  bool started = false;
  bool stopped = false;
};

class FakeMaster final : public gateway::MasterClient {
 public:
  void Run(const std::string& address, int max_recv_size) override {
    this->address = address;
    this->max_recv_size = max_recv_size;
    ran.Notify();
  }
  std::string address;
  int max_recv_size = 0;
  absl::Notification ran;
};

class GatewayFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the gateway with config_ and deps_ and opens channel_.
  void Start();

  TempDir dir_;
  std::string ca_;  // PEM of the test CA
  gateway::config::GatewayConfig config_;
  FakeDeviceServer device_server_;
  proto::socket::udp::DefaultUDPHandler udp_;
  FakeMaster master_;
  gateway::StartupDeps deps_;
  std::unique_ptr<gateway::RunningGateway> gateway_;
  std::shared_ptr<grpc::Channel> channel_;
};

}  // namespace test_support::service

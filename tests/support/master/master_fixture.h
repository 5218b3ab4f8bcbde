#pragma once

// A gateway under a fake master, in-process with the production wiring: the
// process-wide device server (TCP and TLS on free loopback ports), the
// process-wide DeviceManager and service implementations, the gRPC API on a
// free port, and a master link over the same implementations toward a fake
// master (its own CA; the gateway's cert directory holds master_ca.crt,
// gateway.crt and gateway_key.pem). Simulated devices connect to the device
// server; the accept filter admits every device unless a test sets another.
//
// One fixture per process: the wiring is process-wide (CTest runs each test
// in a process of its own).

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "gateway/config/config.h"
#include "gateway/master/client.h"
#include "gateway/master/dispatch.h"
#include "gateway/master/impls.h"
#include "gateway/startup.h"
#include "support/master/fake_master.h"
#include "support/service/certs.h"
#include "support/simdev/sim_device.h"
#include "util/queue/worker_pool.h"

namespace mastertest {

class MasterFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the gateway (gRPC API and device server) and, unless
  // `start_link` is false, the master link toward master_.
  void StartGateway(bool start_link = true);
  // Starts the master link toward `address` with the pause between attempts.
  void StartLink(const std::string& address, std::chrono::milliseconds pause);
  void StopLink();

  // Connects a simulated device and waits until the gateway lists it as
  // connected (TCP or TLS as `tls`).
  simdev::SimDevice& ConnectDevice(uint32_t id, bool tls, simdev::Options options = {});
  // Connects a device the accept filter refuses; returns once it is pending.
  void ConnectRefused(uint32_t id, bool tls);

  // Short command time-outs for tests that wait for one.
  static void SetCommandTimeout(int64_t cmd_ms);

  std::shared_ptr<grpc::Channel> channel() const { return channel_; }
  uint16_t device_port(bool tls) const;

  test_support::service::TempDir dir_;
  MasterCerts certs_;
  std::unique_ptr<FakeMaster> master_;
  gateway::config::GatewayConfig config_;
  gateway::master::Impls impls_;
  std::unique_ptr<gateway::master::Dispatcher> dispatcher_;
  util::queue::WorkerPool pool_{gateway::kMaxRPCThreads};
  std::unique_ptr<gateway::master::DefaultMasterClient> client_;
  std::thread link_;
  std::unique_ptr<gateway::RunningGateway> gateway_;
  std::shared_ptr<grpc::Channel> channel_;
  std::deque<std::unique_ptr<simdev::SimDevice>> devices_;
};

}  // namespace mastertest

#pragma once

// A gateway under a fake master for tests (see MasterGateway): the
// production wiring in-process, simulated devices held by the fixture.
//
// One fixture per process: the wiring is process-wide (CTest runs each test
// in a process of its own).

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "gateway/master/dispatch.h"
#include "support/master/fake_master.h"
#include "support/master/master_gateway.h"
#include "support/simdev/sim_device.h"

namespace mastertest {

// A wrapped Device.Reboot of `device_id`.
ruvo::master::CommandRequest Reboot(uint32_t request_id, uint32_t device_id);

class MasterFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the gateway (gRPC API and device server) and, unless
  // `start_link` is false, the master link toward master_.
  void StartGateway(bool start_link = true);
  // Starts the master link toward `address` with the pause between attempts.
  void StartLink(const std::string& address, std::chrono::milliseconds pause) { gateway_->StartLink(address, pause); }
  void StopLink() { gateway_->StopLink(); }

  // Connects a simulated device and waits until the gateway lists it as
  // connected (TCP or TLS as `tls`).
  simdev::SimDevice& ConnectDevice(uint32_t id, bool tls, simdev::Options options = {});
  // Connects a device the accept filter refuses; returns once it is pending.
  void ConnectRefused(uint32_t id, bool tls);

  // Short command time-outs for tests that wait for one, or long ones for
  // tests whose devices are slow on purpose (`long_cmd_ms` and
  // `upgrade_cmd_ms`, 0: the default).
  static void SetCommandTimeout(int64_t cmd_ms, int64_t long_cmd_ms = 0, int64_t upgrade_cmd_ms = 0);

  std::shared_ptr<grpc::Channel> channel() const { return gateway_->channel(); }
  uint16_t device_port(bool tls) const { return gateway_->device_port(tls); }

  std::unique_ptr<MasterGateway> gateway_;
  // Parts of gateway_: the certificates, the master, and (once started) the
  // dispatch table the link uses.
  MasterCerts certs_;
  FakeMaster* master_ = nullptr;
  const gateway::master::Dispatcher* dispatcher_ = nullptr;
  std::deque<std::unique_ptr<simdev::SimDevice>> devices_;
};

}  // namespace mastertest

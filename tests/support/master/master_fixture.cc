/*
 * Helpers and a gtest fixture that put one MasterGateway, with its fake master, under each test
 * and keep the simulated devices it connects. SetUp builds the gateway and caches its certificates
 * and master; dispatcher_ is set only by StartGateway; TearDown stops the link and drops the
 * devices before the gateway itself is destroyed.
 */
#include "support/master/master_fixture.h"

#include "orvelin/service/device/device.pb.h"
#include "proto/config/config.h"
#include "proto/device/device_manager.h"
#include "support/wait/wait_for.h"

namespace mastertest {

using namespace std::chrono_literals;

ruvo::master::CommandRequest Reboot(uint32_t request_id, uint32_t device_id) {
  ruvo::master::CommandRequest command;
  command.set_requestid(request_id);
  ruvo::device::RebootRequest req;
  req.set_deviceid(device_id);
  *command.mutable_request() = Pack(req);
  return command;
}

void MasterFixture::SetUp() {
  gateway_ = std::make_unique<MasterGateway>();
  certs_ = gateway_->certs();
  master_ = &gateway_->master();
}

void MasterFixture::TearDown() {
  gateway_->StopLink();
  devices_.clear();
  gateway_.reset();
}

void MasterFixture::StartGateway(bool start_link) {
  absl::Status st = gateway_->Start(start_link);
  ASSERT_TRUE(st.ok()) << st;
  dispatcher_ = &gateway_->dispatcher();
}

simdev::SimDevice& MasterFixture::ConnectDevice(uint32_t id, bool tls, simdev::Options options) {
  options.id = id;
  options.tls = tls;
  absl::StatusOr<std::unique_ptr<simdev::SimDevice>> sim = gateway_->ConnectDevice(options, test_support::kWaitTimeout);
  EXPECT_TRUE(sim.ok()) << sim.status();
  // On failure the test is marked failed but goes on: an unconnected SimDevice made from the same
  // options is kept so a reference can still be returned.
  devices_.push_back(sim.ok() ? *std::move(sim) : std::make_unique<simdev::SimDevice>(options));
  return *devices_.back();
}

void MasterFixture::ConnectRefused(uint32_t id, bool tls) {
  simdev::Options options;
  options.id = id;
  options.tls = tls;
  devices_.push_back(std::make_unique<simdev::SimDevice>(options));
  // The connect result is ignored; the refusal is judged from the device manager's pending list
  // instead.
  devices_.back()->Connect(device_port(tls)).IgnoreError();
  EXPECT_TRUE(test_support::WaitFor([&] {
    for (const auto& p : proto::device::GetManager().GetPendingList()) {
      if (p.DeviceID == id) {
        return true;
      }
    }
    return false;
  })) << "device " << id << " was not refused";
}

void MasterFixture::SetCommandTimeout(int64_t cmd_ms, int64_t long_cmd_ms, int64_t upgrade_cmd_ms) {
  proto::config::TimeoutConfig t;
  // Starts from the defaults on each call, so nothing set by an earlier call is kept:
  // SetCommandTimeout(300) gives CmdTimeout 300 with the default long and upgrade time-outs.
  t.SetDefault();
  t.CmdTimeout = cmd_ms;
  if (long_cmd_ms != 0) {
    t.LongCmdTimeout = long_cmd_ms;
  }
  if (upgrade_cmd_ms != 0) {
    t.UpgradeCmdTimeout = upgrade_cmd_ms;
  }
  t.KeepAliveTimeout = 0;
  proto::config::SetTimeoutConfig(t);
}

}  // namespace mastertest

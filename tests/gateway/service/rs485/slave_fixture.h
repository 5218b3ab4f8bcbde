#pragma once

// End-to-end fixture of the RS485 and Wiegand services: the service fixture
// template over SlaveGraph (see support/service/service_fixture.h), and
// helpers for the exchanges these tests check.

#include <chrono>
#include <cstdint>
#include <vector>

#include "support/service/service_fixture.h"
#include "support/slave/slave_graph.h"
#include "util/conv/bytes.h"

namespace slavetest {

using proto::packet::Command;
using servicetest::kCmdMs;
using servicetest::LinkName;
using simdev::Bytes;
using simdev::Received;
using simdev::Reply;
using test_support::config::ConfigPayload;
using namespace std::chrono_literals;

// Time-outs of the tests that wait for one: commands 300 ms, long commands
// 1500 ms, so a wait shows which class a command used.
inline constexpr int64_t kLongCmdMs = 1500;

class SlaveTest : public servicetest::ServiceTest<SlaveGraph> {
 protected:
  void TimeoutClasses() {
    proto::config::TimeoutConfig t;
    t.SetDefault();
    t.CmdTimeout = kCmdMs;
    t.LongCmdTimeout = kLongCmdMs;
    t.KeepAliveTimeout = 0;
    proto::config::SetTimeoutConfig(t);
  }

  // The next request `command` that `d` receives; fails the test when none.
  Received Next(simdev::SimDevice& d, Command command) {
    Received r;
    EXPECT_TRUE(d.ExpectCommand(command, 5s, &r));
    return r;
  }

  ruvo::rs485::RS485::Stub* rs485() { return graph_->rs485.get(); }
  ruvo::wiegand::Wiegand::Stub* wiegand() { return graph_->wiegand.get(); }
  ruvo::device::Device::Stub* device() { return graph_->device.get(); }
  proto::device::DeviceManager& manager() { return graph_->manager; }
};

// A list of 32-bit IDs as a device sends it.
inline Bytes IDBytes(const std::vector<uint32_t>& ids) {
  Bytes out;
  util::conv::Writer w(out);
  for (uint32_t id : ids) {
    w.U32(id);
  }
  return out;
}

}  // namespace slavetest

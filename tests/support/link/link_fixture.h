#pragma once

// A test fixture over a LinkGraph, parameterised over plain TCP and TLS:
// small time-outs, and a helper that connects a simulated device and waits
// until the gateway has established it.

#include <deque>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "proto/command/packet/device_command.h"
#include "proto/config/config.h"
#include "support/link/link_graph.h"
#include "support/simdev/sim_device.h"

namespace linktest {

using namespace std::chrono_literals;

// The plainest command: a time read, answered with the device's clock.
inline constexpr proto::command::packet::DeviceCommand kGetTime{.command = proto::packet::Command::KX_CMD_GET_TIME};

struct Device {
  std::unique_ptr<simdev::SimDevice> sim;
  EstablishedDevice gw;  // the gateway's side
};

class LinkTest : public testing::TestWithParam<bool> {
 protected:
  bool tls() const { return GetParam(); }

  // Time-outs in milliseconds; keep_alive 0 switches the supervisor off.
  void SetTimeouts(int64_t cmd, int64_t keep_alive) {
    proto::config::TimeoutConfig t;
    t.SetDefault();
    t.CmdTimeout = cmd;
    t.KeepAliveTimeout = keep_alive;
    proto::config::SetTimeoutConfig(t);
  }

  void SetUp() override {
    SetTimeouts(1000, 0);
    graph_ = std::make_unique<LinkGraph>();
  }

  void TearDown() override {
    devices_.clear();
    graph_.reset();
    proto::config::TimeoutConfig t;
    t.SetDefault();
    proto::config::SetTimeoutConfig(t);
  }

  // Connects a simulated device (device-to-server) and waits for the gateway.
  Device& Connect(simdev::Options options = {}) {
    options.tls = tls();
    Device d;
    d.sim = std::make_unique<simdev::SimDevice>(options);
    EXPECT_TRUE(d.sim->Connect(graph_->port(tls())).ok());
    auto gw = graph_->NextDevice(5s);
    EXPECT_TRUE(gw.ok()) << gw.status();
    if (gw.ok()) {
      d.gw = *gw;
    }
    devices_.push_back(std::move(d));
    return devices_.back();
  }

  std::unique_ptr<LinkGraph> graph_;
  std::deque<Device> devices_;
};

inline std::string LinkName(const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; }

}  // namespace linktest

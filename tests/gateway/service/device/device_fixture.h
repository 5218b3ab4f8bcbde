#pragma once

// End-to-end fixture of the Device service: a real gRPC client over TLS to
// DefaultDeviceImpl, and simulated devices connected over plain TCP or TLS
// (the test parameter). Time-outs are the defaults; a test that waits for
// one switches to small ones (`kCmdMs` for commands, `kUpgradeMs` for
// uploads) once its devices are connected.

#include <gtest/gtest.h>

#include "support/config/config_payload.h"

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "google/rpc/status.pb.h"
#include "orvelin/service/err/err.pb.h"
#include "proto/config/config.h"
#include "support/device/device_graph.h"

namespace devicetest {

using namespace std::chrono_literals;
using proto::packet::Command;
using simdev::Bytes;
using simdev::Reply;

// The time-outs of tests that wait for them (ShortTimeouts). Far apart, so
// that a command of the short class never lasts as long as the long one,
// even on a loaded machine.
inline constexpr int64_t kCmdMs = 300;
inline constexpr int64_t kUpgradeMs = 1500;

class DeviceServiceTest : public testing::TestWithParam<bool> {
 protected:
  bool tls() const { return GetParam(); }

  // The default time-outs: timeout.cmd also bounds each connection's
  // handshake, which a loaded machine must not fail.
  void SetUp() override {
    SetTimeouts(0, 0);
    graph_ = std::make_unique<DeviceGraph>();
  }

  // Small command time-outs, once the devices are connected: a command reads
  // them when it starts.
  void ShortTimeouts() { SetTimeouts(kCmdMs, kUpgradeMs); }

  void TearDown() override {
    devices_.clear();
    graph_.reset();
    proto::config::TimeoutConfig t;
    t.SetDefault();
    proto::config::SetTimeoutConfig(t);
  }

  // 0: the defaults.
  static void SetTimeouts(int64_t cmd_ms, int64_t upgrade_ms) {
    proto::config::TimeoutConfig t;
    t.SetDefault();
    if (cmd_ms > 0) {
      t.CmdTimeout = cmd_ms;
    }
    if (upgrade_ms > 0) {
      t.UpgradeCmdTimeout = upgrade_ms;
    }
    t.KeepAliveTimeout = 0;
    proto::config::SetTimeoutConfig(t);
  }

  // Connects a simulated device with `id` and model `type`.
  simdev::SimDevice& Connect(uint32_t id, uint32_t type = 2) {
    simdev::Options o;
    o.id = id;
    o.type = type;
    o.tls = tls();
    auto sim = graph_->link.ConnectDevice(o, 5s);
    if (sim.ok()) {
      devices_.push_back(std::move(*sim));
    } else {
      // The test fails here and goes on with an unconnected device.
      ADD_FAILURE() << sim.status();
      devices_.push_back(std::make_unique<simdev::SimDevice>(o));
    }
    return *devices_.back();
  }

  // Calls `rpc` on the stub with a fresh context.
  template <typename Req, typename Resp, typename Rpc>
  grpc::Status Call(Rpc rpc, const Req& req, Resp* resp) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + 20s);
    return (graph_->stub.get()->*rpc)(&ctx, req, resp);
  }

  // The per-device entries a failed Multi call carries as its status detail.
  static std::vector<ruvo::err::ErrorResponse> Entries(const grpc::Status& status) {
    google::rpc::Status detail;
    std::vector<ruvo::err::ErrorResponse> out;
    if (!detail.ParseFromString(status.error_details()) || detail.details_size() != 1) {
      return out;
    }
    ruvo::err::MultiErrorResponse multi;
    if (detail.details(0).UnpackTo(&multi)) {
      out.assign(multi.deviceerrors().begin(), multi.deviceerrors().end());
    }
    return out;
  }

  std::unique_ptr<DeviceGraph> graph_;
  std::deque<std::unique_ptr<simdev::SimDevice>> devices_;
};

inline std::string LinkName(const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; }

using test_support::config::ConfigPayload;

}  // namespace devicetest

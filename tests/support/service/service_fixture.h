#pragma once

// End-to-end fixture template of the device-facing services: a real gRPC
// client over TLS to a service graph (see service_graph.h), and simulated
// devices connected over plain TCP or TLS (the test parameter: true is TLS).
// Time-outs are the defaults; a test that waits for one switches to small ones
// (`kCmdMs` for commands, `kUpgradeMs` for uploads) once its devices are
// connected.
//
//   class StatusTest : public servicetest::ServiceTest<StatusGraph> {};
//   TEST_P(StatusTest, ...) {
//     Connect(7);
//     ruvo::status::GetConfigResponse resp;
//     grpc::Status s = Call(&ruvo::status::Status::Stub::GetConfig, req, &resp);
//   }
//   INSTANTIATE_TEST_SUITE_P(Links, StatusTest, testing::Bool(), servicetest::LinkName);

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "google/rpc/status.pb.h"
#include "orvelin/service/err/err.pb.h"
#include "proto/config/config.h"
#include "support/config/config_payload.h"
#include "support/simdev/sim_device.h"

namespace servicetest {

using namespace std::chrono_literals;

// The time-outs of tests that wait for them (ShortTimeouts). Far apart, so
// that a command of the short class never lasts as long as the long one,
// even on a loaded machine.
inline constexpr int64_t kCmdMs = 300;
inline constexpr int64_t kUpgradeMs = 1500;

// Sets the command time-outs (0: the default) and turns keep-alives off.
inline void SetTimeouts(int64_t cmd_ms, int64_t upgrade_ms) {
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

// The per-device entries a failed Multi call carries as its status detail.
inline std::vector<ruvo::err::ErrorResponse> Entries(const grpc::Status& status) {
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

inline std::string LinkName(const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; }

// `Graph` is a ServiceGraph with a `stub` member (the service under test).
template <typename Graph>
class ServiceTest : public testing::TestWithParam<bool> {
 protected:
  bool tls() const { return GetParam(); }

  // The default time-outs: timeout.cmd also bounds each connection's
  // handshake, which a loaded machine must not fail.
  void SetUp() override {
    SetTimeouts(0, 0);
    graph_ = std::make_unique<Graph>();
  }

  // Small command time-outs, once the devices are connected: a command reads
  // them when it starts.
  void ShortTimeouts() { SetTimeouts(kCmdMs, kUpgradeMs); }

  void TearDown() override {
    if (graph_) {
      graph_->Stop();
    }
    devices_.clear();
    graph_.reset();
    proto::config::TimeoutConfig t;
    t.SetDefault();
    proto::config::SetTimeoutConfig(t);
  }

  // Connects a simulated device with `id` and model `type`.
  simdev::SimDevice& Connect(uint32_t id, uint32_t type = 2) {
    simdev::Options o;
    o.id = id;
    o.type = type;
    o.tls = tls();
    return Connect(o);
  }
  simdev::SimDevice& Connect(const simdev::Options& options) {
    simdev::Options o = options;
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

  // Calls `rpc` on `stub` (default: the graph's) with a fresh context.
  template <typename Stub, typename Req, typename Resp, typename Rpc>
  grpc::Status CallOn(Stub* stub, Rpc rpc, const Req& req, Resp* resp) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + 20s);
    return (stub->*rpc)(&ctx, req, resp);
  }
  template <typename Req, typename Resp, typename Rpc>
  grpc::Status Call(Rpc rpc, const Req& req, Resp* resp) {
    return CallOn(graph_->stub.get(), rpc, req, resp);
  }

  static std::vector<ruvo::err::ErrorResponse> Entries(const grpc::Status& status) {
    return servicetest::Entries(status);
  }

  std::unique_ptr<Graph> graph_;
  std::deque<std::unique_ptr<simdev::SimDevice>> devices_;
};

using test_support::config::ConfigPayload;

}  // namespace servicetest

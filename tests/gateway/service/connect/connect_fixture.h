/*
 * Shared fixture for the Connect service tests. SetUp installs device-server, certificate and
 * time-out settings, clears the process-wide DefaultDeviceManager, starts the gateway and makes a
 * Connect stub. TearDown undoes these steps in reverse. StatusStream opens a SubscribeStatus call
 * whose reader thread copies each change into a bounded queue; Next and NextAny drain that queue,
 * which is closed when the stream ends. Simulated devices made by NewSim belong to the fixture and
 * are destroyed before the gateway stops. The test parameter picks TLS (true) or plain TCP for
 * both the device links and the expected connected status.
 */
#pragma once

// The Connect service end to end: the gateway started in-process with its
// real device server and DeviceManager, a real TLS gRPC client, simulated
// devices on loopback over plain TCP and TLS (the test parameter: true is
// TLS), and a reader of the status stream.

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/device_link.h"
#include "orvelin/service/connect/connect.grpc.pb.h"
#include "proto/config/config.h"
#include "proto/device/default_device_manager.h"
#include "proto/server/link_wiring.h"
#include "support/service/gateway_fixture.h"
#include "support/simdev/sim_device.h"
#include "support/wait/wait_for.h"
#include "util/queue/queue.h"

namespace gateway::service::connect {

using namespace std::chrono_literals;
namespace pb = ::ruvo::connect;

// The dynamic_cast on a reference throws std::bad_cast if the process-wide manager is not a
// DefaultDeviceManager; the tests need its subscriber count, slave and reset calls.
inline proto::device::DefaultDeviceManager& Manager() {
  return dynamic_cast<proto::device::DefaultDeviceManager&>(proto::device::GetManager());
}

// An open SubscribeStatus call whose changes a reader thread collects.
class StatusStream {
 public:
  StatusStream(pb::Connect::Stub& stub, int32_t queue_size) {
    // The count is taken before the call, so the wait below can tell that this subscription, not
    // an earlier one, has been added.
    size_t before = Manager().NumSubscribers();
    pb::SubscribeStatusRequest req;
    req.set_queuesize(queue_size);
    reader_ = stub.SubscribeStatus(&ctx_, req);
    thread_ = std::thread([this] {
      pb::StatusChange change;
      while (reader_->Read(&change)) {
        changes_.TrySend(change);
      }
      // Read returns false once the call ends, by cancellation or by the server. The final status
      // is kept for Wait, and the queue is closed so that a waiting Next or NextAny returns
      // without an item.
      end_ = reader_->Finish();
      changes_.Close();
    });
    // Changes count from the moment the gateway has the subscriber queue.
    EXPECT_TRUE(test_support::WaitFor([&] { return Manager().NumSubscribers() > before; }));
  }
  ~StatusStream() {
    // Cancelling ends the blocked Read, so the reader thread finishes and the join cannot hang on
    // an open stream.
    ctx_.TryCancel();
    thread_.join();
  }
  // The next change of `device_id`, skipping others.
  std::optional<pb::StatusChange> Next(uint32_t device_id, std::chrono::milliseconds timeout = 10s) {
    // One deadline covers the whole search, so skipping another device's changes does not extend
    // the wait: with a 10s timeout and a skip after 3s, 7s remain. Skipped changes are consumed
    // and lost to later calls.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto [st, change] = changes_.ReceiveFor(deadline - std::chrono::steady_clock::now());
      if (st != util::queue::RecvStatus::kItem) {
        return std::nullopt;
      }
      if (change->deviceid() == device_id) {
        return change;
      }
    }
  }
  // The next change of any device.
  std::optional<pb::StatusChange> NextAny(std::chrono::milliseconds timeout = 10s) {
    auto [st, change] = changes_.ReceiveFor(timeout);
    if (st != util::queue::RecvStatus::kItem) {
      return std::nullopt;
    }
    return change;
  }
  void Cancel() { ctx_.TryCancel(); }
  grpc::Status Wait() {
    thread_.join();
    // A std::thread cannot be joined twice, so a thread that ends at once is left for the
    // destructor to join; the destructor's cancel is then harmless.
    thread_ = std::thread([] {});
    return end_;
  }

 private:
  grpc::ClientContext ctx_;
  std::unique_ptr<grpc::ClientReader<pb::StatusChange>> reader_;
  util::queue::Queue<pb::StatusChange> changes_{1 << 12};
  grpc::Status end_;
  std::thread thread_;
};

class ConnectServiceTest : public test_support::service::GatewayFixture,
                           public testing::WithParamInterface<bool> {
 protected:
  bool tls() const { return GetParam(); }

  void SetUp() override {
    GatewayFixture::SetUp();
    // Port 0 for both device listeners; DevicePort later reads the ports in use from the server.
    config_.DeviceServer.Port = 0;
    config_.DeviceServer.SSLPort = 0;
    config_.DeviceServer.ReconnectInterval = 200;
    proto::config::SetServerConfig(config_.DeviceServer);
    proto::config::CertConfig certs;
    certs.SetDefault();
    certs.Dir = dir_.path();
    proto::config::SetCertConfig(certs);
    proto::config::TimeoutConfig timeouts;
    timeouts.SetDefault();
    timeouts.CmdTimeout = 1000;
    timeouts.KeepAliveTimeout = 0;
    proto::config::SetTimeoutConfig(timeouts);
    ResetManager();
    deps_.device_server = &gateway::GetLinkDeviceServer();
    // All configuration is in place before Start(), and the stub is made only after Start() has
    // set up channel_.
    Start();
    stub_ = pb::Connect::NewStub(channel_);
  }
  void TearDown() override {
    // Simulated devices go first, while the gateway they talk to still runs. Then the device
    // server stops, and the process-wide manager and settings return to their defaults for the
    // next test.
    sims_.clear();
    GatewayFixture::TearDown();
    proto::server::GetServer().Stop();
    ResetManager();
    proto::config::ServerConfig server;
    server.SetDefault();
    proto::config::SetServerConfig(server);
    proto::config::TimeoutConfig timeouts;
    timeouts.SetDefault();
    proto::config::SetTimeoutConfig(timeouts);
  }
  // The process-wide DeviceManager outlives each test: start from nothing.
  static void ResetManager() {
    auto& mgr = Manager();
    std::vector<uint32_t> ids;
    for (const auto& info : mgr.GetDeviceList()) {
      ids.push_back(info.DeviceID);
    }
    // Errors are ignored, since a step may find nothing of its kind to remove.
    mgr.DeleteAsyncConnection(ids).IgnoreError();
    mgr.DisconnectAll();
    mgr.SetAcceptFilter({}).IgnoreError();
    mgr.DeleteAllPending();
    mgr.DeleteAllSlave();
  }

  uint16_t DevicePort(bool tls) const {
    return static_cast<uint16_t>(tls ? proto::server::GetServer().tls_port()
                                     : proto::server::GetServer().tcp_port());
  }
  // The vector holds unique_ptrs, so the returned reference stays valid when later NewSim calls
  // grow the vector, until TearDown clears sims_.
  simdev::SimDevice& NewSim(uint32_t id, bool tls, uint32_t type = 7) {
    simdev::Options options;
    options.id = id;
    options.type = type;
    options.tls = tls;
    sims_.push_back(std::make_unique<simdev::SimDevice>(options));
    return *sims_.back();
  }
  grpc::Status SetFilter(bool allow_all) {
    pb::SetAcceptFilterRequest req;
    req.mutable_filter()->set_allowall(allow_all);
    pb::SetAcceptFilterResponse resp;
    grpc::ClientContext ctx;
    return stub_->SetAcceptFilter(&ctx, req, &resp);
  }
  // Lists all connected devices and looks for `id`. A failed GetDeviceList call fails the test,
  // leaves the response empty and so yields nullopt.
  std::optional<pb::DeviceInfo> Listed(uint32_t id) {
    pb::GetDeviceListResponse resp;
    grpc::ClientContext ctx;
    EXPECT_TRUE(stub_->GetDeviceList(&ctx, {}, &resp).ok());
    for (const auto& info : resp.deviceinfos()) {
      if (info.deviceid() == id) {
        return info;
      }
    }
    return std::nullopt;
  }
  pb::Status Connected() const { return tls() ? pb::TLS_CONNECTED : pb::TCP_CONNECTED; }

  std::unique_ptr<pb::Connect::Stub> stub_;
  std::vector<std::unique_ptr<simdev::SimDevice>> sims_;
};

}  // namespace gateway::service::connect

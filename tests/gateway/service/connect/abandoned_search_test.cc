// Device searches whose clients give up: the gateway started in-process
// (its gRPC server with its thread limit), its UDP socket in a private
// network namespace joined by a veth pair to a second one where a device
// answers every search. A search asked for the longest time-out ends when
// its client goes, gives its thread and the socket back, and many such
// calls leave the gateway answering.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "orvelin/service/admin/admin.grpc.pb.h"
#include "orvelin/service/connect/connect.grpc.pb.h"
#include "proto/command/packet/udp/udp_packet.h"
#include "proto/socket/udp/udp.h"
#include "support/net/netns.h"
#include "support/proc/threads.h"
#include "support/service/gateway_fixture.h"
#include "support/udp/udp_peer.h"
#include "support/wait/wait_for.h"
#include "util/conv/record.h"

namespace gateway::service::connect {
namespace connect_abandoned_search_test {

using namespace std::chrono_literals;
namespace pb = ::ruvo::connect;

constexpr char kGatewayAddr[] = "10.214.0.1";
constexpr char kDeviceAddr[] = "10.214.0.2";
constexpr uint32_t kDeviceID = 540009876;
constexpr uint32_t kLongestTimeout = 4294967295u;
// gRPC keeps a few idle threads polling for calls after a burst (more for
// a while in a sanitizer build, whose threads end slowly).
constexpr int kIdleThreads = 4 * test_support::kSanitizerSlowdown;

class AbandonedSearchTest : public test_support::service::GatewayFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "network namespaces are not permitted here (not root)";
    }
    std::string why;
    if (!ns_.Create(std::string(kGatewayAddr) + "/24", std::string(kDeviceAddr) + "/24", why)) {
      GTEST_SKIP() << "network namespaces are not permitted here: " << why;
    }
    GatewayFixture::SetUp();
    deps_.udp = nullptr;  // opened below, inside the namespace
    absl::Status opened;
    std::thread([&] {
      std::string error;
      opened = test_support::net::EnterNetns(ns_.a(), error)
                   ? proto::socket::udp::GetUDPHandler().InitUDP("", proto::socket::udp::kGatewayUDPPort)
                   : absl::FailedPreconditionError(error);
    }).join();
    ASSERT_TRUE(opened.ok()) << opened;
    udp_open_ = true;
    StartDevice();
    Start();
    stub_ = pb::Connect::NewStub(channel_);
  }

  void TearDown() override {
    stop_ = true;
    if (device_.joinable()) {
      device_.join();
    }
    if (udp_open_) {
      proto::socket::udp::GetUDPHandler().CloseUDP();
    }
    GatewayFixture::TearDown();
  }

  // The device: port 51210 in namespace B, answering every search until the
  // test ends.
  void StartDevice() {
    std::promise<void> bound;
    std::future<void> ready = bound.get_future();
    device_ = std::thread([this, &bound] {
      std::string why;
      if (!test_support::net::EnterNetns(ns_.b(), why)) {
        bound.set_value();
        return;
      }
      test_support::udp::UdpPeer device("0.0.0.0", 51210);
      bound.set_value();
      proto::command::packet::udp::KXUdpDeviceInfo info;
      info.DeviceID = kDeviceID;
      info.DeviceAddr = kDeviceAddr;
      const std::vector<uint8_t> payload = util::conv::ToBytes(info);
      while (!stop_ && device.ok()) {
        std::optional<test_support::udp::PeerDatagram> request = device.Receive(absl::Milliseconds(50));
        if (request.has_value()) {
          auto header = proto::command::packet::udp::Unmarshall(request->Data).Header;
          device.SendTo(request->From, test_support::udp::MakeReply(header, 0, payload));
        }
      }
    });
    ready.wait();
  }

  grpc::Status Search(uint32_t timeout_ms, pb::SearchDeviceResponse* resp) {
    pb::SearchDeviceRequest req;
    req.set_timeout(timeout_ms);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + 10s);
    return stub_->SearchDevice(&ctx, req, resp);
  }

  // `n` searches with the longest time-out at once, each given up by its
  // client after `after`; returns once every client has seen its call end.
  void Abandon(int n, std::chrono::milliseconds after) {
    struct Call {
      grpc::ClientContext ctx;
      pb::SearchDeviceRequest req;
      pb::SearchDeviceResponse resp;
    };
    std::deque<Call> calls(n);
    std::mutex mu;
    std::condition_variable cv;
    int ended = 0;
    for (Call& c : calls) {
      c.req.set_timeout(kLongestTimeout);
      c.ctx.set_deadline(std::chrono::system_clock::now() + after);
      stub_->async()->SearchDevice(&c.ctx, &c.req, &c.resp, [&](grpc::Status) {
        std::lock_guard lock(mu);
        ++ended;
        cv.notify_all();
      });
    }
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ended == n; });
  }

  test_support::net::NetnsPair ns_;
  bool udp_open_ = false;
  std::atomic<bool> stop_{false};
  std::thread device_;
  std::unique_ptr<pb::Connect::Stub> stub_;
};

TEST_F(AbandonedSearchTest, AbandonedSearchesGiveTheirThreadsAndTheSocketBack) {
  pb::SearchDeviceResponse found;
  ASSERT_TRUE(Search(300, &found).ok());
  const int threads = test_support::ThreadCount();

  Abandon(200, 500ms);
  EXPECT_TRUE(test_support::WaitFor([&] { return test_support::ThreadCount() <= threads + kIdleThreads; },
                                    1s * test_support::kSanitizerSlowdown))
      << test_support::ThreadCount() << " threads, " << threads << " before";

  pb::SearchDeviceResponse again;
  grpc::Status s = Search(500, &again);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_GE(again.deviceinfos_size(), 1);
  EXPECT_EQ(again.deviceinfos(0).deviceid(), kDeviceID);
  EXPECT_EQ(again.deviceinfos(0).ipaddr(), kDeviceAddr);
}

TEST_F(AbandonedSearchTest, ManyAbandonedSearchesLeaveTheGatewayAnswering) {
  pb::SearchDeviceResponse found;
  ASSERT_TRUE(Search(300, &found).ok());
  const int threads = test_support::ThreadCount();

  // More than the gRPC server's 1,024 threads, in waves: calls that kept
  // their threads would have used them all up by the last wave.
  for (int wave = 0; wave < 10; ++wave) {
    Abandon(110, 300ms);
  }
  auto admin = ruvo::admin::Admin::NewStub(channel_);
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 1s);
  ruvo::admin::GetInfoResponse info;
  grpc::Status s = admin->GetInfo(&ctx, {}, &info);
  EXPECT_TRUE(s.ok()) << s.error_code() << " " << s.error_message();
  EXPECT_TRUE(test_support::WaitFor([&] { return test_support::ThreadCount() <= threads + kIdleThreads; },
                                    1s * test_support::kSanitizerSlowdown))
      << test_support::ThreadCount() << " threads, " << threads << " before";
}

}  // namespace connect_abandoned_search_test
}  // namespace gateway::service::connect

// The real device_gateway process under a burst of large concurrent calls:
// once the burst ends, the memory it took goes back to the system. A
// connected device that never answers holds most calls for a command
// time-out, so that the burst's requests are in the gateway together.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "orvelin/service/admin/admin.grpc.pb.h"
#include "orvelin/service/card/card.grpc.pb.h"
#include "orvelin/service/connect/connect.grpc.pb.h"
#include "orvelin/service/device/device.grpc.pb.h"
#include "orvelin/service/display/display.grpc.pb.h"
#include "orvelin/service/finger/finger.grpc.pb.h"
#include "orvelin/service/user/user.grpc.pb.h"
#include "support/service/admit.h"
#include "support/service/certs.h"
#include "support/shell/run_process.h"
#include "support/simdev/sim_device.h"

namespace gateway {
namespace gateway_idle_memory_test {

using namespace std::chrono_literals;
using test_support::service::FreePort;

// 1000 calls are split round-robin over 4 connections, 250 each. After the burst, RSS may stay at
// most 256 MiB above its level from before.
constexpr size_t kMiB = 1 << 20;
constexpr int kCalls = 1000;
constexpr int kConnections = 4;
constexpr size_t kAllowedGrowth = 256 * kMiB;

// "VmRSS:" or "VmHWM:" of process `pid`, in bytes.
size_t StatusBytes(int pid, const std::string& key) {
  // The fields read are given in kB, hence the ×1024. rfind(key, 0) matches only a prefix, and
  // atoll skips the spaces and stops at " kB". The result is 0 when the key or the file is
  // missing.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      return static_cast<size_t>(std::atoll(line.c_str() + key.size())) * 1024;
    }
  }
  return 0;
}

// Calls in flight, each owning its context and response.
class Burst {
 public:
  // The Call lives in a shared_ptr that the completion callback captures, so the context and the
  // response outlive Launch until gRPC finishes the call. The request is passed by pointer, so the
  // caller's request must outlive WaitAll.
  template <typename Resp, typename Req, typename Start>
  void Launch(const Req& req, Start start) {
    struct Call {
      grpc::ClientContext ctx;
      Resp resp;
    };
    auto call = std::make_shared<Call>();
    call->ctx.set_deadline(std::chrono::system_clock::now() + 120s);
    {
      absl::MutexLock lock(&mu_);
      // The count goes up before the call starts, so WaitAll cannot see zero while a call has
      // started but not yet been counted.
      ++pending_;
    }
    // The status is ignored: calls that are refused, time out or succeed all count as finished.
    start(&call->ctx, &req, &call->resp, [this, call](grpc::Status) {
      absl::MutexLock lock(&mu_);
      --pending_;
    });
  }

  // This holds the lock and waits for pending_ to reach 0. It returns false if the timeout passes
  // first, and the unary + turns the lambda into the function pointer that absl::Condition takes.
  bool WaitAll(absl::Duration timeout) {
    absl::MutexLock lock(&mu_);
    return mu_.AwaitWithTimeout(absl::Condition(+[](int* pending) { return *pending == 0; }, &pending_), timeout);
  }

 private:
  absl::Mutex mu_;
  int pending_ ABSL_GUARDED_BY(mu_) = 0;
};

class IdleMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::service::MakeTestCertificates(dir_.path());
    const int port = FreePort();
    // The device port is where the simulated device connects. The RPC port and the SSL port are
    // free ports of their own.
    const int device_port = FreePort();
    dir_.Write("config.json", R"({
      "cert": {"dir": ")" + dir_.path() + R"(", "ca_cert": "ca.crt", "ca_key": "ca_key.pem",
               "server_cert": "server.crt", "server_key": "server_key.pem",
               "hash_key": "hash_key.bin", "comm_key": "comm_key.bin"},
      "device_server": {"ip": "127.0.0.1", "port": )" + std::to_string(device_port) +
                                  R"(, "ssl_port": )" + std::to_string(FreePort()) + R"(,
                        "reconnect_interval": 30000},
      "timeout": {"cmd": 2000, "long_cmd": 2000, "input_cmd": 2000, "face_input_cmd": 2000,
                  "upgrade_cmd": 2000, "keep_alive": 32000},
      "rpc_server": {"port": )" + std::to_string(port) + R"(, "max_recv_size": 16777216,
                     "max_error_details": 5000},
      "log": {"level": 3}
    })");
    support::shell::ProcessSpec proc;
    proc.binary = GATEWAY_BINARY;
    proc.args = {"-f", dir_.File("config.json")};
    proc.env = {"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"};
    // The gateway's output goes to gateway.log, which the connection assertions print on failure.
    gateway_ = std::make_unique<support::shell::RunningProcess>(proc, dir_.File("gateway.log"));
    // Connections of their own, so that the requests travel side by side.
    for (int i = 0; i < kConnections; ++i) {
      grpc::SslCredentialsOptions tls;
      tls.pem_root_certs = support::shell::ReadFile(dir_.File("ca.crt"));
      grpc::ChannelArguments args;
      args.SetSslTargetNameOverride("localhost");
      // A distinct argument per channel keeps their arguments apart, so gRPC does not share one
      // connection among the four.
      args.SetInt("gateway.test.connection", i);
      auto channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::SslCredentials(tls), args);
      ASSERT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 30s))
          << support::shell::ReadFile(dir_.File("gateway.log"));
      if (i == 0) {
        // Only the first channel carries the Connect stub, which is used to admit the device.
        connect_ = ruvo::connect::Connect::NewStub(channel);
      }
      stubs_.push_back({ruvo::admin::Admin::NewStub(channel), ruvo::card::Card::NewStub(channel),
                        ruvo::device::Device::NewStub(channel), ruvo::display::Display::NewStub(channel),
                        ruvo::finger::Finger::NewStub(channel), ruvo::user::User::NewStub(channel)});
    }
    ConnectSilentDevice(static_cast<uint16_t>(device_port));
  }

  // Connects device 1, which answers nothing but the handshake and
  // keep-alives, and waits until the gateway lists it.
  void ConnectSilentDevice(uint16_t port) {
    simdev::Options options;
    options.id = 1;
    options.reply_by_default = false;
    options.record = false;
    device_ = std::make_unique<simdev::SimDevice>(options);
    ASSERT_TRUE(test_support::service::AdmitDevice(*connect_, *device_, port))
        << support::shell::ReadFile(dir_.File("gateway.log"));
  }

  // This is the gateway's resident size right now; VmHWM, read after the burst, is its peak since
  // the last reset.
  size_t Rss() const { return StatusBytes(gateway_->pid(), "VmRSS:"); }

  support::shell::TempDir dir_;
  std::unique_ptr<support::shell::RunningProcess> gateway_;
  std::unique_ptr<ruvo::connect::Connect::Stub> connect_;
  std::unique_ptr<simdev::SimDevice> device_;
  struct Stubs {
    std::unique_ptr<ruvo::admin::Admin::Stub> admin;
    std::unique_ptr<ruvo::card::Card::Stub> card;
    std::unique_ptr<ruvo::device::Device::Stub> device;
    std::unique_ptr<ruvo::display::Display::Stub> display;
    std::unique_ptr<ruvo::finger::Finger::Stub> finger;
    std::unique_ptr<ruvo::user::User::Stub> user;
  };
  std::vector<Stubs> stubs_;
};

TEST_F(IdleMemoryTest, BurstOfLargeCallsGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer replaces the allocator whose settings this measures";
#endif
  // Requests that the gateway refuses after it has received and decoded
  // them whole, calls that wait for device 1 until the time-out (the other
  // devices are not there) and GetInfo.
  ruvo::card::AddBlacklistRequest blacklist;
  blacklist.set_deviceid(1);
  // A 1 MiB card id makes one large message per call.
  blacklist.add_cardinfos()->set_cardid(std::string(kMiB, '7'));
  ruvo::card::AddBlacklistMultiRequest blacklist_multi;
  for (uint32_t id = 1; id <= 1000; ++id) {
    blacklist_multi.add_deviceids(id);
  }
  for (int i = 0; i < 16000; ++i) {
    // This makes 16000 card ids of 32 bytes each, about 500 KB of ids for 1000 devices.
    blacklist_multi.add_cardinfos()->set_cardid(std::string(32, static_cast<char>(i)));
  }
  ruvo::finger::VerifyRequest verify;
  verify.set_deviceid(1);
  verify.mutable_fingerdata()->add_templates(std::string(kMiB, '\x5a'));
  ruvo::display::UpdateLanguagePackMultiRequest pack;
  ruvo::device::UpgradeFirmwareMultiRequest firmware;
  ruvo::user::EnrollMultiRequest enroll;
  // 100 devices share the 2 MiB language pack, the 2 MiB firmware and the 200 enrolled users.
  for (uint32_t id = 1; id <= 100; ++id) {
    pack.add_deviceids(id);
    firmware.add_deviceids(id);
    enroll.add_deviceids(id);
  }
  pack.set_data(std::string(2 * kMiB, 'p'));
  firmware.set_firmwaredata(std::string(2 * kMiB, 'f'));
  // Each user takes a device record of some 13 KB per device: 200 are
  // 2.6 MB per call.
  for (int i = 0; i < 200; ++i) {
    ruvo::user::UserInfo* u = enroll.add_users();
    u->mutable_hdr()->set_id(std::to_string(i));
    u->set_name(std::string(48, 'n'));
    u->set_photo(std::string(200, 'x'));
  }
  ruvo::admin::GetInfoRequest info;

  // These are seven call kinds, each sending its fixed request through the async API. The stub
  // reference is used only while Launch starts the call.
  const std::function<void(Burst&, Stubs&)> kinds[] = {
      [&](Burst& b, Stubs& s) {
        b.Launch<ruvo::card::AddBlacklistResponse>(blacklist,
                                                   [&](auto... a) { s.card->async()->AddBlacklist(a...); });
      },
      [&](Burst& b, Stubs& s) {
        b.Launch<ruvo::card::AddBlacklistMultiResponse>(
            blacklist_multi, [&](auto... a) { s.card->async()->AddBlacklistMulti(a...); });
      },
      [&](Burst& b, Stubs& s) {
        b.Launch<ruvo::finger::VerifyResponse>(verify, [&](auto... a) { s.finger->async()->Verify(a...); });
      },
      [&](Burst& b, Stubs& s) {
        b.Launch<ruvo::display::UpdateLanguagePackMultiResponse>(
            pack, [&](auto... a) { s.display->async()->UpdateLanguagePackMulti(a...); });
      },
      [&](Burst& b, Stubs& s) {
        b.Launch<ruvo::device::UpgradeFirmwareMultiResponse>(
            firmware, [&](auto... a) { s.device->async()->UpgradeFirmwareMulti(a...); });
      },
      [&](Burst& b, Stubs& s) {
        b.Launch<ruvo::user::EnrollMultiResponse>(enroll, [&](auto... a) { s.user->async()->EnrollMulti(a...); });
      },
      [&](Burst& b, Stubs& s) {
        b.Launch<ruvo::admin::GetInfoResponse>(info, [&](auto... a) { s.admin->async()->GetInfo(a...); });
      },
  };

  // One call of each kind first, as on a gateway that has served before.
  {
    // Every kind runs once and finishes before the baseline is taken, so memory from first use
    // counts in before rather than as growth.
    Burst warm_up;
    for (const auto& kind : kinds) {
      kind(warm_up, stubs_[0]);
    }
    ASSERT_TRUE(warm_up.WaitAll(absl::Seconds(60)));
  }
  std::this_thread::sleep_for(2s);
  const size_t before = Rss();
  // After this reset, the VmHWM read after the burst measures this burst's peak alone.
  std::ofstream("/proc/" + std::to_string(gateway_->pid()) + "/clear_refs") << "5";  // resets VmHWM

  Burst burst;
  for (int i = 0; i < kCalls; ++i) {
    // i % 7 picks the kind and i % 4 the connection. Because 7 and 4 share no factor, every kind
    // goes over every connection. Kinds 0–5 run 143 times and GetInfo runs 142 times.
    kinds[i % std::size(kinds)](burst, stubs_[i % kConnections]);
  }
  ASSERT_TRUE(burst.WaitAll(absl::Seconds(180)));
  const size_t peak = StatusBytes(gateway_->pid(), "VmHWM:");
  // The burst took well over the allowance: about 1 GiB (a gateway without
  // the bound on its heaps and the trim took 1.5 GiB here and kept it all).
  ASSERT_GT(peak, before + 2 * kAllowedGrowth) << "before " << before / kMiB << " MiB";

  const auto end = std::chrono::steady_clock::now();
  size_t rss = Rss();
  // RSS is polled every 100 ms for up to 10 s, and the loop ends as soon as it is back within the
  // allowance.
  while (rss > before + kAllowedGrowth && std::chrono::steady_clock::now() - end < 10s) {
    std::this_thread::sleep_for(100ms);
    rss = Rss();
  }
  std::cout << "RSS before the burst " << before / kMiB << " MiB, peak " << peak / kMiB << " MiB, "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - end).count()
            << " ms after it " << rss / kMiB << " MiB\n";
  // The final RSS must be within 256 MiB of the baseline, or the memory the burst took was kept.
  EXPECT_LE(rss, before + kAllowedGrowth) << "before " << before / kMiB << " MiB, peak " << peak / kMiB
                                          << " MiB, 10 s after the burst " << rss / kMiB << " MiB";
  // The gateway must still be running after the burst.
  EXPECT_TRUE(gateway_->Alive());
}

}  // namespace gateway_idle_memory_test
}  // namespace gateway

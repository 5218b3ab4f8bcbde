#include "proto/device/capability.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "util/err/error.h"

namespace proto::device {
namespace device_capability_cache_test {

// Connections exist for the IDs in `connected`; every fetch is counted.
class FakeTable final : public ConnTable {
 public:
  absl::StatusOr<Conn> GetConn(uint32_t id) override {
    absl::MutexLock l(&mu);
    if (!connected.contains(id)) {
      return util::err::Error("Cannot get connection");
    }
    return Conn();
  }
  bool HasConn(uint32_t id) override {
    absl::MutexLock l(&mu);
    return connected.contains(id);
  }
  void Delete(const Conn&) override {}
  void DeleteByID(uint32_t) override {}
  void DeleteAll() override {}
  absl::StatusOr<std::pair<SystemInfo, KXHandshake>> GetInfo(uint32_t) override {
    return util::err::Error("Cannot find info");
  }
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> GetZ4(const std::vector<uint32_t>&) override { return {}; }
  void SetConnectionListener(std::shared_ptr<ConnectionEventQueue>) override {}

  absl::Mutex mu;
  std::set<uint32_t> connected;
};

class CapabilityCacheTest : public testing::Test {
 protected:
  CapabilityCache::Fetch Fetcher() {
    return [this](const Conn&, uint32_t id) -> absl::StatusOr<KXDeviceCapabilities> {
      ++fetches_;
      if (failing_.contains(id)) {
        return util::err::Error("Cannot get device capability: Timeout for receiving an async packet");
      }
      KXDeviceCapabilities c;
      c.FeatureFlag = id == 1 ? 0xC0 : 0x00;
      c.AuthSupported.ExtendedMode = id == 1 ? 1 : 0;
      return c;
    };
  }
  FakeTable table_;
  std::set<uint32_t> failing_;
  std::atomic<int> fetches_ = 0;
  CapabilityCache cache_{table_, Fetcher()};
};

TEST_F(CapabilityCacheTest, FetchesOnceAndKeepsTheRecord) {
  table_.connected = {1};
  EXPECT_TRUE(cache_.IsFaceExSupported(1));
  EXPECT_TRUE(cache_.IsExtendedAuthSupported(1));
  EXPECT_TRUE(cache_.IsVoipExSupported(1));
  EXPECT_FALSE(cache_.IsRtspSupported(1));
  table_.connected.clear();  // disconnected: the cached record still answers
  EXPECT_TRUE(cache_.IsFaceExSupported(1));
  EXPECT_EQ(fetches_, 1);
}

TEST_F(CapabilityCacheTest, FailuresAreNotRemembered) {
  EXPECT_FALSE(cache_.IsFaceExSupported(1));  // not connected
  EXPECT_EQ(fetches_, 0);
  table_.connected = {1, 2};
  failing_ = {2};
  EXPECT_FALSE(cache_.IsExtendedAuthSupported(2));
  EXPECT_FALSE(cache_.IsExtendedAuthSupported(2));
  EXPECT_EQ(fetches_, 2);
  EXPECT_TRUE(cache_.IsFaceExSupported(1));  // connected now: fetched
  EXPECT_EQ(fetches_, 3);
}

TEST_F(CapabilityCacheTest, VoipSplitLeavesOutUnknownDevices) {
  table_.connected = {1, 2};
  auto [ex, others] = cache_.GetVoipExDevices({1, 2, 3});
  EXPECT_EQ(ex, (std::vector<uint32_t>{1}));
  EXPECT_EQ(others, (std::vector<uint32_t>{2}));
}

TEST_F(CapabilityCacheTest, ConcurrentFirstQuestionsShareOneFetch) {
  table_.connected = {1};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] { EXPECT_TRUE(cache_.IsFaceExSupported(1)); });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(fetches_, 1);
}

}  // namespace device_capability_cache_test
}  // namespace proto::device

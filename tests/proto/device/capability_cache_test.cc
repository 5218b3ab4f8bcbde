/*
 * Checks a per-device capability cache against a fake connection table and a counting fetch
 * function: the cache answers feature questions from one fetched record per device, and fetches
 * only for devices the table shows as connected. The fixture's fetch returns feature flag 0xC0 and
 * extended mode 1 for device 1 and zeros for any other ID. It fails for IDs in failing_ and counts
 * every call in fetches_. The tests use that count to check fetching: once per device on success,
 * again on each question after a failure, and once for concurrent first questions.
 */
#include "proto/device/capability.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "support/service/certs.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::device {
namespace device_capability_cache_test {

// Connections exist for the IDs in `connected`; every fetch is counted.
class FakeTable final : public ConnTable {
 public:
  // Fails for any ID not in connected; the second test shows that a question about such a device
  // ends without a fetch.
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
  std::optional<Conn> FindConn(uint32_t id) override {
    return HasConn(id) ? std::optional<Conn>(Conn()) : std::nullopt;
  }
  // The remaining overrides do nothing or fail, so the tests depend only on the connected set.
  bool IsRegistered(const Conn&) override { return false; }
  void Delete(const Conn&) override {}
  void DeleteByID(uint32_t) override {}
  void DeleteAll() override {}
  absl::StatusOr<std::pair<SystemInfo, KXHandshake>> GetInfo(uint32_t) override {
    return util::err::Error("Cannot find info");
  }
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> GetZ4(const std::vector<uint32_t>&) override { return {}; }
  void SetConnectionListener(std::shared_ptr<ConnectionEventQueue>) override {}

  // mu guards connected against the cache's lookups from several threads, as in the concurrency
  // test; the tests assign connected directly only between cache calls.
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
  // Atomic because the eight threads of the last test may run the fetch concurrently.
  std::atomic<int> fetches_ = 0;
  // Declared last: it keeps a reference to table_, and the fetch it holds captures this, so the
  // members it reads must exist before it does.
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

  // Any number of unknown IDs: a bounded log; a device gone since its record
  // was read still counts by the record.
  table_.connected = {4};
  failing_ = {4};
  std::vector<uint32_t> ids = {1, 4};
  for (uint32_t id = 100; id < 100100; ++id) {
    ids.push_back(id);
  }
  util::log::SetLogLevel(util::log::kInfo);
  test_support::service::LogCapture capture;
  std::tie(ex, others) = cache_.GetVoipExDevices(ids);
  EXPECT_EQ(ex, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(others.empty());
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 12u);  // the failed fetch, ten IDs, the count
  EXPECT_NE(lines[0].find("[devID:4] Cannot get device capability"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("[devID:4] Not found"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("[devID:100] Not found"), std::string::npos) << lines[2];
  // Device 4's failed fetch plus the 100000 IDs from 100 make 100001 devices not found; ten are
  // named, leaving 100001 − 10 = 99991 for the count line.
  EXPECT_NE(lines[11].find("Not found: 99991 more devices"), std::string::npos) << lines[11];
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

// The coalesced warning: the first occurrence written at once, then at most
// one line per interval naming the latest, what a burst leaves written about
// an interval later without another occurrence, what is left written when
// the warning goes, every occurrence reported exactly once under
// concurrency; and per key, one key's flood never hiding another key's first
// line.

#include "util/log/coalesce.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "absl/synchronization/notification.h"
#include "support/service/certs.h"
#include "support/wait/wait_for.h"

namespace util::log {
namespace log_coalesce_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The lines a warning writes: when, how many, and the detail named.
class Lines {
 public:
  struct Line {
    Clock::time_point at;
    int64_t count;
    int detail;
    uint64_t key;
  };

  CoalescedWarning<int>::Writer Writer() {
    return [this](const int& last, int64_t count) { Add(0, last, count); };
  }
  CoalescedWarningPerKey<int>::Writer KeyedWriter() {
    return [this](uint64_t key, const int& last, int64_t count) { Add(key, last, count); };
  }

  std::vector<Line> Get() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The occurrences the lines of `key` (any key: nullopt) report together.
  int64_t Total(std::optional<uint64_t> key = std::nullopt) const {
    int64_t n = 0;
    for (const Line& line : Get()) {
      n += !key || line.key == *key ? line.count : 0;
    }
    return n;
  }
  // Whether a line of `key` names `detail` with `count`.
  bool Has(uint64_t key, int detail, int64_t count) const {
    for (const Line& line : Get()) {
      if (line.key == key && line.detail == detail && line.count == count) {
        return true;
      }
    }
    return false;
  }

 private:
  void Add(uint64_t key, int detail, int64_t count) {
    std::lock_guard lock(mu_);
    lines_.push_back({Clock::now(), count, detail, key});
  }

  mutable std::mutex mu_;
  std::vector<Line> lines_;
};

// A burst of `n` occurrences and then nothing: the first line at once, the
// rest about one interval later without another occurrence, naming the
// latest, lines at least an interval apart.
class CoalescedWarningBurstTest : public testing::TestWithParam<int> {};

TEST_P(CoalescedWarningBurstTest, TheCountsOfABurstReachTheLinesWithinTwoIntervals) {
  constexpr auto kInterval = milliseconds(50);
  const int n = GetParam();
  Lines lines;
  CoalescedWarning<int> warning(lines.Writer(), absl::FromChrono(kInterval));
  const Clock::time_point start = Clock::now();
  warning.Note(0);
  ASSERT_EQ(lines.Get().size(), 1u);  // at once, by the first occurrence
  EXPECT_EQ(lines.Get()[0].count, 1);
  for (int i = 1; i < n; ++i) {
    warning.Note(i);
  }
  const Clock::time_point burst_end = Clock::now();
  ASSERT_TRUE(test_support::WaitFor([&] { return lines.Total() == n; }, milliseconds(10000)))
      << lines.Total() << " of " << n;
  const std::vector<Lines::Line> got = lines.Get();
  if (n > 1) {
    EXPECT_EQ(got.back().detail, n - 1);
    // Not before the interval since the first line: the bound holds.
    EXPECT_GE(got.back().at - start, kInterval);
  }
  // About one interval after the burst (a generous bound for a busy machine).
  EXPECT_LT(got.back().at - burst_end, kInterval * 2 + milliseconds(1000));
  EXPECT_LE(static_cast<int64_t>(got.size()), (got.back().at - start) / kInterval + 1);
  std::this_thread::sleep_for(kInterval * 2);
  EXPECT_EQ(lines.Get().size(), got.size()) << "nothing more to write";
}

INSTANTIATE_TEST_SUITE_P(Sizes, CoalescedWarningBurstTest, testing::Values(1, 2, 1000, 20000));

TEST(CoalescedWarningTest, FlushAndDestructionWriteWhatIsLeftAtOnce) {
  Lines lines;
  {
    CoalescedWarning<int> warning(lines.Writer(), absl::Hours(1));
    warning.Flush();
    EXPECT_TRUE(lines.Get().empty());
    for (int i = 0; i < 1000; ++i) {
      warning.Note(i);
    }
    EXPECT_EQ(lines.Get().size(), 1u);  // the next is due in an hour
    warning.Flush();
    ASSERT_EQ(lines.Get().size(), 2u);
    EXPECT_EQ(lines.Get()[1].count, 999);
    warning.Note(1000);
    warning.Note(1001);
    EXPECT_EQ(lines.Get().size(), 2u);
  }
  const std::vector<Lines::Line> got = lines.Get();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].count, 2);
  EXPECT_EQ(got[2].detail, 1001);
}

TEST(CoalescedWarningTest, TheCountFieldAppearsFromTwoOn) {
  SetLogLevel(kInfo);
  test_support::service::LogCapture capture;
  WithCount(WithDevID(7), 1).Warningf("Cannot notify change: %s", "one");
  WithCount(WithDevID(7), 42).Warningf("Cannot notify change: %s", "many");
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[devID:7] Cannot notify change: one"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("lost"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("[devID:7] [lost:42] Cannot notify change: many"), std::string::npos) << lines[1];
}

// Threads noting at once while the flushing thread and an owner flush: every
// occurrence is in exactly one count, and lines are at least one interval
// apart save those the owner asked for.
TEST(CoalescedWarningTest, ConcurrentOccurrencesAreEachReportedOnce) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50000;
  constexpr int kFlushes = 20;
  constexpr auto kInterval = milliseconds(2);
  Lines lines;
  CoalescedWarning<int> warning(lines.Writer(), absl::FromChrono(kInterval));
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        warning.Note(t);
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kFlushes; ++i) {
      warning.Flush();
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  for (auto& thread : threads) {
    thread.join();
  }
  ASSERT_TRUE(test_support::WaitFor([&] { return lines.Total() == int64_t{kThreads} * kEach; }, milliseconds(10000)))
      << lines.Total();
  const std::vector<Lines::Line> got = lines.Get();
  EXPECT_LE(static_cast<int64_t>(got.size()), (got.back().at - start) / kInterval + 1 + kFlushes);
  for (const Lines::Line& line : got) {
    EXPECT_TRUE(line.detail >= 0 && line.detail < kThreads) << line.detail;
  }
}

// Warnings that go while the flushing thread may be writing them: it never
// touches one that is gone, and each writes what it held.
TEST(CoalescedWarningTest, WarningsGoingWhileFlushedWriteEverything) {
  constexpr int kWarnings = 300;
  Lines lines;
  for (int i = 0; i < kWarnings; ++i) {
    CoalescedWarning<int> warning(lines.Writer(), absl::Microseconds(200));
    warning.Note(i);
    warning.Note(i);
    warning.Note(i);
    std::this_thread::sleep_for(std::chrono::microseconds(i % 3 * 100));
  }
  EXPECT_EQ(lines.Total(), 3 * kWarnings);
}

// One key's flood writes no line for another key's first occurrence for it:
// that key's line is written at once. Keys beyond the bound share one more
// warning; a key whose warning is idle gives its place up.
TEST(CoalescedWarningPerKeyTest, OneKeysFloodNeverHidesAnothersFirstLine) {
  // Long enough that no pause of a busy machine makes a key idle early.
  constexpr auto kInterval = milliseconds(300);
  Lines lines;
  CoalescedWarningPerKey<int> warnings(lines.KeyedWriter(), absl::FromChrono(kInterval), 2);
  for (int i = 0; i < 1000; ++i) {
    warnings.Note(1, i);
  }
  warnings.Note(2, 7);
  std::vector<Lines::Line> got = lines.Get();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].key, 1u);
  EXPECT_TRUE(lines.Has(2, 7, 1));
  // Past the bound: keys 3 and 4 share a warning, which names the latest.
  warnings.Note(1, 1000);
  warnings.Note(3, 30);
  warnings.Note(4, 40);
  EXPECT_EQ(warnings.Keys(), 2u);
  ASSERT_TRUE(test_support::WaitFor(
      [&] { return lines.Total(1) == 1001 && lines.Total(2) == 1 && lines.Total(3) + lines.Total(4) == 2; },
      milliseconds(10000)));
  EXPECT_TRUE(lines.Has(4, 40, 1));
  // Once idle, keys give their places up to new keys.
  std::this_thread::sleep_for(kInterval * 2);
  warnings.Note(5, 50);
  EXPECT_EQ(lines.Get().back().key, 5u);
  EXPECT_EQ(warnings.Keys(), 1u);
}

// A writer that takes its time (a slow log file) holds no other key back: a
// key's line is written with no lock held, so another key's first line, a
// count for the same key and the keys past the bound go on meanwhile.
TEST(CoalescedWarningPerKeyTest, ASlowLineHoldsNoOtherKeyBack) {
  absl::Notification writing;
  absl::Notification finish;
  Lines lines;
  CoalescedWarningPerKey<int> warnings(
      [&](uint64_t key, const int& last, int64_t count) {
        if (key == 1 && !writing.HasBeenNotified()) {
          writing.Notify();
          finish.WaitForNotificationWithTimeout(absl::Seconds(30));
        }
        lines.KeyedWriter()(key, last, count);
      },
      absl::Seconds(10), 2);
  std::thread slow([&] { warnings.Note(1, 10); });
  writing.WaitForNotification();
  const Clock::time_point start = Clock::now();
  warnings.Note(2, 20);
  warnings.Note(1, 11);
  warnings.Note(3, 30);
  EXPECT_LT(Clock::now() - start, milliseconds(10000));
  EXPECT_TRUE(lines.Has(2, 20, 1));
  EXPECT_TRUE(lines.Has(3, 30, 1));
  finish.Notify();
  slow.join();
  EXPECT_TRUE(lines.Has(1, 10, 1));
  warnings.Flush();
  EXPECT_TRUE(lines.Has(1, 11, 1));
}

// Threads noting many keys while idle keys give their places up and new keys
// take them: every occurrence is in exactly one line, those noted on a
// warning just given up included.
TEST(CoalescedWarningPerKeyTest, KeysComingAndGoingAreEachReportedOnce) {
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  Lines lines;
  {
    CoalescedWarningPerKey<int> warnings(lines.KeyedWriter(), absl::Microseconds(200), 4);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          warnings.Note(static_cast<uint64_t>((t * 7 + i) % 16), i);
          if (i % 1000 == 999) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
        }
      });
    }
    for (auto& thread : threads) {
      thread.join();
    }
  }
  EXPECT_EQ(lines.Total(), int64_t{kThreads} * kEach);
}

}  // namespace log_coalesce_test
}  // namespace util::log

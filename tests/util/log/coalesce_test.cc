// The coalesced warning: the first occurrence due at once, then one line per
// interval with the count since the last, what is left taken when the fault
// is over, and every occurrence reported exactly once under concurrency.

#include "util/log/coalesce.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/service/certs.h"

namespace util::log {
namespace log_coalesce_test {

using Clock = std::chrono::steady_clock;

TEST(CoalescedWarningTest, FirstAtOnceThenNothingUntilDueAndTheRestWhenTaken) {
  CoalescedWarning warning(absl::Hours(1));
  EXPECT_EQ(warning.TakeDue(), 0);
  EXPECT_EQ(warning.TakeAll(), 0);
  EXPECT_EQ(warning.Note(), 1);
  for (int i = 0; i < 999; ++i) {
    ASSERT_EQ(warning.Note(), 0) << i;
  }
  EXPECT_EQ(warning.TakeDue(), 0);  // not due for an hour
  EXPECT_EQ(warning.TakeAll(), 999);
  EXPECT_EQ(warning.TakeAll(), 0);
}

TEST(CoalescedWarningTest, ALineIsDueAgainOneIntervalAfterTheLast) {
  constexpr auto kInterval = std::chrono::milliseconds(200);
  CoalescedWarning warning(absl::FromChrono(kInterval));
  const Clock::time_point first = Clock::now();
  ASSERT_EQ(warning.Note(), 1);
  int64_t early = warning.Note();
  if (Clock::now() - first < kInterval) {
    EXPECT_EQ(early, 0);
  }
  // The count waits for the next due line, taken by the next occurrence or
  // by TakeDue, whichever comes first once due.
  std::this_thread::sleep_until(first + kInterval + std::chrono::milliseconds(5));
  const int64_t due = warning.TakeDue();
  EXPECT_EQ(due + early, 1);
  EXPECT_EQ(warning.Note() + warning.TakeAll(), 1);
}

TEST(CoalescedWarningTest, TheCountFieldAppearsFromTwoOn) {
  SetLogLevel(kInfo);
  test_support::service::LogCapture capture;
  CoalescedWarning::With(WithDevID(7), 1).Warningf("Cannot notify change: %s", "one");
  CoalescedWarning::With(WithDevID(7), 42).Warningf("Cannot notify change: %s", "many");
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[devID:7] Cannot notify change: one"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("lost"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("[devID:7] [lost:42] Cannot notify change: many"), std::string::npos) << lines[1];
}

// Threads dropping at once: every occurrence is in exactly one count, and
// lines are at least one interval apart.
TEST(CoalescedWarningTest, ConcurrentOccurrencesAreEachReportedOnce) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50000;
  constexpr auto kInterval = std::chrono::milliseconds(2);
  CoalescedWarning warning(absl::FromChrono(kInterval));
  std::atomic<int64_t> reported{0};
  std::atomic<int64_t> lines{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        int64_t n = warning.Note();
        if (n == 0 && t % 2 == 1) {
          n = warning.TakeDue();  // as a good item after the fault would
        }
        if (n > 0) {
          reported += n;
          ++lines;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  const auto elapsed = Clock::now() - start;
  reported += warning.TakeAll();
  EXPECT_EQ(reported.load(), int64_t{kThreads} * kEach);
  EXPECT_GE(lines.load(), 1);
  EXPECT_LE(lines.load(), elapsed / kInterval + 1);
}

}  // namespace log_coalesce_test
}  // namespace util::log

#include "util/queue/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "absl/synchronization/blocking_counter.h"
#include "absl/synchronization/notification.h"
#include "support/wait/wait_for.h"

namespace util::queue {
namespace util_worker_pool_test {

using namespace std::chrono_literals;

// The name the kernel shows for the calling thread.
std::string ThisThreadName() {
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// A burst takes as many threads as it needs, up to the bound, each named as
// the pool; once the work is done they retire after the idle time, so that a
// burst's threads do not stay for the life of the process.
TEST(WorkerPoolTest, ThreadsOfABurstAreNamedAndRetireWhenIdle) {
  constexpr int kBurst = 6;
  constexpr auto kIdle = 100ms;
  WorkerPool pool(4, kIdle, "test_worker");
  absl::Notification release;
  absl::BlockingCounter started(4);
  absl::BlockingCounter done(kBurst);
  std::atomic<int> misnamed{0};
  for (int i = 0; i < kBurst; ++i) {
    pool.Run([&] {
      if (ThisThreadName() != "test_worker") {
        ++misnamed;
      }
      if (!release.HasBeenNotified()) {
        started.DecrementCount();
        release.WaitForNotification();
      }
      done.DecrementCount();
    });
  }
  started.Wait();  // four at once: the bound
  EXPECT_EQ(pool.threads(), 4u);
  release.Notify();
  done.Wait();
  EXPECT_EQ(misnamed.load(), 0);
  const auto idle_from = std::chrono::steady_clock::now();
  ASSERT_TRUE(test_support::WaitFor([&] { return pool.threads() == 0; }));
  EXPECT_GE(std::chrono::steady_clock::now() - idle_from, kIdle / 2) << "retired before the idle time";
}

}  // namespace util_worker_pool_test
}  // namespace util::queue

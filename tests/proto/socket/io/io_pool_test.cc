#include "proto/socket/io/io_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "absl/synchronization/notification.h"
#include "asio/post.hpp"

namespace proto::socket::io {
namespace socket_io_pool_test {

using namespace std::chrono_literals;

// A task reaches every thread of the pool once (named as the device I/O
// threads), and the call returns when all have run it.
TEST(IoPoolTest, RunOnEachRunsOnEveryThreadOnce) {
  IoPool pool(3);
  std::mutex mu;
  std::set<std::thread::id> ran_on;
  std::set<std::string> names;
  int runs = 0;
  ASSERT_TRUE(pool.RunOnEach(
      [&] {
        std::ifstream comm("/proc/thread-self/comm");
        std::string name;
        std::getline(comm, name);
        std::lock_guard lock(mu);
        ran_on.insert(std::this_thread::get_id());
        names.insert(name);
        ++runs;
      },
      10s));
  std::lock_guard lock(mu);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(ran_on.size(), 3u);
  EXPECT_EQ(names, std::set<std::string>{"device_io"});
}

// A thread held by other work: the call gives up at its time-out, and the
// task still runs once the thread is free.
TEST(IoPoolTest, RunOnEachGivesUpWaitingAtItsTimeOut) {
  IoPool pool(2);
  absl::Notification release;
  asio::post(pool.context(), [&] { release.WaitForNotification(); });
  std::atomic<int> runs{0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool.RunOnEach([&] { ++runs; }, 100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  release.Notify();
  for (auto end = std::chrono::steady_clock::now() + 10s; runs < 2 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace socket_io_pool_test
}  // namespace proto::socket::io

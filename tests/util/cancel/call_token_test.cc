// The cancellation token of a served call: who asks the probe, when wake-ups
// run, and that a token installed on a thread is the one steps find there.

#include "util/cancel/call_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace util::cancel {
namespace cancel_call_token_test {

TEST(CallTokenTest, CancelRunsEveryWakeOnceAndLaterOnesAtOnce) {
  CallToken token;
  int first = 0;
  int withdrawn = 0;
  token.OnCancel([&] { ++first; });
  const uint64_t id = token.OnCancel([&] { ++withdrawn; });
  token.Remove(id);
  EXPECT_FALSE(token.Cancelled());
  token.Cancel();
  token.Cancel();
  EXPECT_TRUE(token.Cancelled());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(withdrawn, 0);
  int late = 0;
  EXPECT_EQ(token.OnCancel([&] { ++late; }), 0u);
  EXPECT_EQ(late, 1);
}

TEST(CallTokenTest, OnlyTheServingThreadAsksTheProbeAndOnlyWhileTheCallRuns) {
  std::atomic<int> asked{0};
  bool gone = false;
  CallToken token([&] {
    ++asked;
    return gone;
  });
  EXPECT_FALSE(token.Poll());
  EXPECT_EQ(asked, 1);
  std::thread([&] { EXPECT_FALSE(token.Poll()); }).join();
  EXPECT_EQ(asked, 1) << "another thread asked the call";
  gone = true;
  token.DetachProbe();
  EXPECT_FALSE(token.Poll());
  EXPECT_EQ(asked, 1) << "the probe was asked after the call ended";

  CallToken live([&] { return gone; });
  int woken = 0;
  live.OnCancel([&] { ++woken; });
  EXPECT_TRUE(live.Poll());
  EXPECT_TRUE(live.Cancelled());
  EXPECT_EQ(woken, 1);
}

TEST(CallTokenTest, ScopedTokenIsTheThreadsUntilItEnds) {
  EXPECT_EQ(Current(), nullptr);
  auto outer = std::make_shared<CallToken>();
  auto inner = std::make_shared<CallToken>();
  {
    ScopedToken a(outer);
    EXPECT_EQ(Current(), outer);
    {
      ScopedToken b(inner);
      EXPECT_EQ(Current(), inner);
      std::thread([] { EXPECT_EQ(Current(), nullptr); }).join();
    }
    EXPECT_EQ(Current(), outer);
  }
  EXPECT_EQ(Current(), nullptr);
}

TEST(CallTokenTest, WakesRegisteredFromManyThreadsWhileItIsCancelledRunOnce) {
  // A Multi call's waits register and withdraw wake-ups from every I/O
  // thread while the caller may go at any moment: each wake-up that is kept
  // runs exactly once, by Cancel or at once when it comes after; one that is
  // withdrawn runs at most once.
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  for (int round = 0; round < 20; ++round) {
    CallToken token;
    std::vector<std::atomic<int>> runs(kThreads * kEach);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) {
        }
        for (int i = 0; i < kEach; ++i) {
          std::atomic<int>& slot = runs[t * kEach + i];
          const uint64_t id = token.OnCancel([&slot] { slot.fetch_add(1); });
          if (i % 2 == 1) {
            token.Remove(id);
          }
        }
      });
    }
    go.store(true);
    std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
    token.Cancel();
    for (std::thread& thread : threads) {
      thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kEach; ++i) {
        const int n = runs[t * kEach + i].load();
        if (i % 2 == 0) {
          ASSERT_EQ(n, 1) << "round " << round << ", thread " << t << ", wake-up " << i;
        } else {
          ASSERT_LE(n, 1) << "round " << round << ", thread " << t << ", wake-up " << i;
        }
      }
    }
  }
}

}  // namespace cancel_call_token_test
}  // namespace util::cancel

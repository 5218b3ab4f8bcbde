// The cancellation token of a served call: who asks the probe, when wake-ups
// run, and that a token installed on a thread is the one steps find there.

#include "util/cancel/call_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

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

}  // namespace cancel_call_token_test
}  // namespace util::cancel

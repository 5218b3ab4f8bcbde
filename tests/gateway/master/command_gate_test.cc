// The command stream's accounting without a stream: a master that sends a
// burst and reads nothing, played step by step, holds the answers within the
// byte bound whatever their size, and every command still runs once the
// master reads again.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "gateway/master/command_gate.h"
#include "orvelin/service/master/master.pb.h"

namespace gateway::master {
namespace {

constexpr size_t kMiB = 1u << 20;

CommandGate::Request Command(uint32_t id) {
  auto request = std::make_shared<ruvo::master::CommandRequest>();
  request->set_requestid(id);
  return request;
}

// A master whose every answer is `answer_bytes` long. Commands run in the
// order they start and finish one at a time, the oldest first; the stream
// reads while the gate lets it.
class Burst {
 public:
  Burst(const CommandLimits& limits, size_t answer_bytes) : gate_(limits), answer_bytes_(answer_bytes) {}

  // The master sends `n` more commands (the stream takes them as it reads).
  void Send(size_t n) { to_send_ += n; }

  // Plays until nothing moves: every command that may start starts, and
  // the oldest running finishes. Answers are written only when `reading`.
  void Play(bool reading) {
    for (;;) {
      while (to_send_ > 0 && gate_.MayRead()) {
        gate_.Read(Command(static_cast<uint32_t>(to_send_--)));
      }
      while (CommandGate::Request next = gate_.Start()) {
        running_.push_back(std::move(next));
      }
      Note();
      if (reading && queued_ > 0) {
        gate_.Written(answer_bytes_);
        --queued_;
        ++answered_;
        continue;
      }
      if (running_.empty()) {
        return;
      }
      running_.pop_front();
      gate_.Finished(answer_bytes_, /*queued=*/true);
      ++queued_;
      Note();
    }
  }

  const CommandGate& gate() const { return gate_; }
  // The most the answers took at once: those queued, and those of the
  // commands running, each as large as it will be.
  size_t peak_held() const { return peak_held_; }
  size_t answered() const { return answered_; }

 private:
  void Note() { peak_held_ = std::max(peak_held_, (queued_ + running_.size()) * answer_bytes_); }

  CommandGate gate_;
  const size_t answer_bytes_;
  size_t to_send_ = 0;
  std::deque<CommandGate::Request> running_;
  size_t queued_ = 0;
  size_t answered_ = 0;
  size_t peak_held_ = 0;
};

struct BurstCase {
  const char* name;
  size_t answer_bytes;
  bool seen_before;  // an answer of that size came before the burst
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class CommandGateBurstTest : public testing::TestWithParam<BurstCase> {};

TEST_P(CommandGateBurstTest, HoldsTheAnswersWithinTheBoundAndRunsEveryCommandOnceRead) {
  const BurstCase c = GetParam();
  const CommandLimits limits;
  constexpr size_t kCommands = 3000;
  Burst burst(limits, c.answer_bytes);
  const size_t before = c.seen_before ? 1 : 0;
  burst.Send(before);
  burst.Play(/*reading=*/true);
  burst.Send(kCommands);
  burst.Play(/*reading=*/false);
  const CommandCounts paused = burst.gate().Counts();
  // Held back by a bound, with nothing left that may start.
  EXPECT_TRUE(paused.in_flight == limits.max_in_flight || paused.held_bytes >= limits.max_unsent_bytes);
  EXPECT_TRUE(paused.waiting == 0 || paused.held_bytes >= limits.max_unsent_bytes);
  EXPECT_LE(paused.in_flight, limits.max_in_flight);
  EXPECT_EQ(paused.running, 0u);
  // Within twice the bound, or one answer beside the bound when a single
  // answer is larger; a burst whose answers are larger than any seen before
  // can add the running commands' answers, at most max_running of them.
  const size_t bound = std::max(2 * limits.max_unsent_bytes, limits.max_unsent_bytes + c.answer_bytes);
  const size_t first_wave = limits.max_running * c.answer_bytes;
  EXPECT_LE(burst.peak_held(), c.seen_before ? bound : std::max(bound, first_wave));
  EXPECT_LE(burst.peak_held(), paused.peak_held_bytes);

  burst.Play(/*reading=*/true);
  const CommandCounts after = burst.gate().Counts();
  EXPECT_EQ(burst.answered(), kCommands + before);
  EXPECT_EQ(after.read, kCommands + before);
  EXPECT_EQ(after.in_flight, 0u);
  EXPECT_EQ(after.waiting, 0u);
  EXPECT_EQ(after.unsent_bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, CommandGateBurstTest,
                         testing::Values(BurstCase{"Small", 1024, false}, BurstCase{"Log590KiB", 590 << 10, false},
                                         BurstCase{"Log2MiBSeenBefore", 2 * kMiB, true},
                                         BurstCase{"LargerThanTheBoundSeenBefore", 40 * kMiB, true}),
                         [](const testing::TestParamInfo<BurstCase>& info) { return info.param.name; });

// Commands start in the order read, at most max_running at once, and none
// while the answers held are at the bound; reading stops at max_in_flight.
TEST(CommandGateTest, StartsInOrderWithinTheRunningAndByteBounds) {
  CommandGate gate({.max_in_flight = 5, .max_running = 2, .max_unsent_bytes = 1000});
  for (uint32_t id = 1; id <= 5; ++id) {
    EXPECT_TRUE(gate.MayRead()) << id;
    gate.Read(Command(id));
  }
  EXPECT_FALSE(gate.MayRead());
  EXPECT_EQ(gate.Start()->requestid(), 1u);
  EXPECT_EQ(gate.Start()->requestid(), 2u);
  EXPECT_EQ(gate.Start(), nullptr);  // two running
  gate.Finished(600, /*queued=*/true);
  // 600 queued and 600 expected from the one running: at the bound.
  EXPECT_EQ(gate.Counts().held_bytes, 1200u);
  EXPECT_EQ(gate.Start(), nullptr);
  gate.Finished(600, /*queued=*/true);
  EXPECT_EQ(gate.Start(), nullptr);  // 1,200 queued
  gate.Written(600);
  EXPECT_EQ(gate.Start()->requestid(), 3u);  // 600 queued, one running
  EXPECT_EQ(gate.Start(), nullptr);
  EXPECT_FALSE(gate.MayRead());
  gate.Written(600);
  EXPECT_EQ(gate.Start()->requestid(), 4u);
  EXPECT_FALSE(gate.MayRead());  // 1,200 expected from the two running
  const CommandCounts counts = gate.Counts();
  EXPECT_EQ(counts.in_flight, 3u);
  EXPECT_EQ(counts.running, 2u);
  EXPECT_EQ(counts.waiting, 1u);
  EXPECT_EQ(counts.peak_held_bytes, 1200u);
  EXPECT_EQ(gate.DropWaiting(), 1u);
  EXPECT_EQ(gate.Counts().in_flight, 2u);
  EXPECT_EQ(gate.Counts().waiting, 0u);
}

// One large answer holds the running commands down for a while; the small
// answers after it bring the running bound back.
TEST(CommandGateTest, SmallAnswersAfterALargeOneLetCommandsRunAgain) {
  const CommandLimits limits;
  CommandGate gate(limits);
  auto run_one = [&](size_t bytes) {
    gate.Read(Command(1));
    ASSERT_NE(gate.Start(), nullptr);
    gate.Finished(bytes, /*queued=*/true);
    gate.Written(bytes);
  };
  run_one(8 * kMiB);
  for (uint32_t id = 0; id < 2 * limits.max_running; ++id) {
    gate.Read(Command(id));
  }
  size_t started = 0;
  while (gate.Start() != nullptr) {
    ++started;
  }
  EXPECT_EQ(started, limits.max_unsent_bytes / (8 * kMiB));
  for (size_t i = 0; i < started; ++i) {
    gate.Finished(8 * kMiB, /*queued=*/true);
    gate.Written(8 * kMiB);
  }
  gate.DropWaiting();
  for (int i = 0; i < 300; ++i) {
    run_one(1024);
  }
  EXPECT_LT(gate.Counts().expected_answer_bytes, 64u << 10);
  for (uint32_t id = 0; id < 2 * limits.max_running; ++id) {
    gate.Read(Command(id));
  }
  started = 0;
  while (gate.Start() != nullptr) {
    ++started;
  }
  EXPECT_EQ(started, limits.max_running);
}

}  // namespace
}  // namespace gateway::master

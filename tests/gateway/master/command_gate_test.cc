// The command stream's accounting without a stream: a master's commands
// played on a clock of the test's own. Commands with small answers start as
// soon as they are read however many slow ones run; answers the master does
// not read and requests held stay within their byte bounds; a large answer
// holds back neither other methods nor, after a few seconds, its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/master/command_gate.h"
#include "orvelin/service/master/master.pb.h"

namespace gateway::master {
namespace {

using namespace std::chrono_literals;
using Clock = CommandGate::Clock;
using std::chrono::milliseconds;

constexpr size_t kKiB = 1u << 10;
constexpr size_t kMiB = 1u << 20;
constexpr size_t kMethods = 8;

// A kind of command: the method it calls and how it goes.
struct Plan {
  uint32_t method = 0;
  bool small_type = false;  // its answer type holds no list and no bytes
  size_t answer = 100;      // bytes of its answer
  milliseconds takes{1};    // from its start to its answer
  size_t request = 100;     // bytes its request takes as read
  // How long after its start its request's bytes stay in memory (a large
  // upload's while they cross to the device); unset: until it finishes.
  std::optional<milliseconds> holds;
};
// A Lock to a device that never answers, and one that does.
constexpr Plan SlowLock{.method = 0, .small_type = true, .answer = 120, .takes = 3000ms};
// A device list: its type may be large, it answers at once.
constexpr Plan DeviceList{.method = 1, .answer = 4 * kKiB, .takes = 1ms};
// An event log of `kib`, made in `takes`.
constexpr Plan Log(size_t kib, milliseconds takes = 50ms) {
  return {.method = 2, .answer = kib * kKiB, .takes = takes};
}

// A master and its commands on the gate, played by events in time order:
// the stream reads while the gate lets it, commands start as the gate lets
// them and finish after their time, and answers are written at once while
// the master reads.
class Link {
 public:
  explicit Link(const CommandLimits& limits) : gate_(limits, kMethods, *requests_) {}

  // The master sends `n` commands of `plan`; their numbers.
  std::vector<size_t> Send(const Plan& plan, size_t n = 1) {
    std::vector<size_t> ids;
    for (size_t i = 0; i < n; ++i) {
      ids.push_back(commands_.size());
      unread_.push_back(commands_.size());
      commands_.push_back({plan});
    }
    Play(now_);
    return ids;
  }
  void Reading(bool reading) {
    reading_ = reading;
    Play(now_);
  }
  // Plays until `t` from now.
  void Pass(milliseconds t) { Play(now_ + t); }
  // Plays until nothing runs.
  void Drain() {
    while (!running_.empty() || !held_requests_.empty()) {
      Play(NextEvent());
    }
  }

  struct Played {
    Plan plan;
    std::optional<Clock::time_point> read, started, answered;
  };
  const Played& at(size_t id) const { return commands_.at(id); }
  Clock::time_point now() const { return now_; }
  Clock::time_point start() const { return start_; }
  const CommandGate& gate() const { return gate_; }
  CommandCounts Counts() const { return gate_.Counts(now_); }
  // The most the answers took at once in fact: those queued, and those of
  // the commands running, each as large as it will be.
  size_t peak_held() const { return peak_held_; }
  size_t answered() const { return answered_; }

 private:
  Clock::time_point NextEvent() const {
    Clock::time_point next = Clock::time_point::max();
    if (!running_.empty()) {
      next = running_.begin()->first;
    }
    if (!held_requests_.empty()) {
      next = std::min(next, held_requests_.begin()->first);
    }
    return next;
  }

  void Play(Clock::time_point until) {
    for (;;) {
      Move();
      const Clock::time_point next = NextEvent();
      if (next > until) {
        now_ = std::max(now_, until);
        Move();
        return;
      }
      now_ = next;
      if (!held_requests_.empty() && held_requests_.begin()->first == next) {
        held_requests_.erase(held_requests_.begin());  // its bytes are freed
        continue;
      }
      auto done = running_.begin();
      CommandGate::Command command = std::move(done->second);
      running_.erase(done);
      command.charge.Reset();  // what is left of the request goes with its command
      const Plan& plan = commands_[command.order].plan;
      gate_.Finished(command, plan.answer, /*queued=*/true, now_);
      queued_.push_back(command.order);  // held as running, and now as queued
    }
  }

  // Everything that can happen at this instant.
  void Move() {
    for (bool moved = true; moved;) {
      moved = false;
      while (!unread_.empty() && gate_.MayRead()) {
        const size_t id = unread_.front();
        unread_.pop_front();
        const Plan& plan = commands_[id].plan;
        auto request = std::make_shared<ruvo::master::CommandRequest>();
        request->set_requestid(static_cast<uint32_t>(id));
        gate_.Read(request, {plan.method, plan.small_type}, requests_->Take(plan.request), now_);
        commands_[id].read = now_;
        moved = true;
      }
      CommandGate::Command next;
      while (gate_.Start(now_, &next)) {
        const size_t id = next.request->requestid();
        // A method's commands start in the order read.
        auto [last, first] = last_started_.try_emplace(commands_[id].plan.method, id);
        if (!first) {
          EXPECT_GT(id, last->second) << "method " << commands_[id].plan.method;
          last->second = id;
        }
        commands_[id].started = now_;
        held_ += commands_[id].plan.answer;
        if (const std::optional<milliseconds> holds = commands_[id].plan.holds) {
          held_requests_.emplace(now_ + *holds, std::move(next.charge));
        }
        running_.emplace(now_ + commands_[id].plan.takes, std::move(next));
        moved = true;
      }
      peak_held_ = std::max(peak_held_, held_);
      while (reading_ && !queued_.empty()) {
        const size_t id = queued_.front();
        queued_.pop_front();
        gate_.Written(commands_[id].plan.answer);
        held_ -= commands_[id].plan.answer;
        commands_[id].answered = now_;
        ++answered_;
        moved = true;
      }
    }
  }

  const std::shared_ptr<util::mem::Ledger> requests_ = util::mem::Ledger::Make();
  CommandGate gate_;
  // Requests whose bytes go before their commands end, by when.
  std::multimap<Clock::time_point, util::mem::Charge> held_requests_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point now_ = start_;
  bool reading_ = true;
  std::vector<Played> commands_;
  std::deque<size_t> unread_;
  std::multimap<Clock::time_point, CommandGate::Command> running_;
  std::deque<size_t> queued_;
  std::map<uint32_t, size_t> last_started_;  // per method
  size_t held_ = 0;
  size_t peak_held_ = 0;
  size_t answered_ = 0;
};

// A fast command behind slow ones whose answers are small is read as soon
// as the count bound lets it, and starts then: behind fewer slow ones than
// the bound at once, behind more after the first of them ends (about one
// command time-out).
TEST(CommandGateTest, AFastCommandStartsAsSoonAsItIsRead) {
  const CommandLimits limits;
  for (const size_t slow : {size_t{300}, size_t{2000}}) {
    Link link(limits);
    link.Send(SlowLock, slow);
    const size_t fast = link.Send(DeviceList).front();
    const CommandCounts counts = link.Counts();
    EXPECT_EQ(counts.running, std::min(slow + 1, limits.max_in_flight)) << slow;
    EXPECT_EQ(counts.waiting, 0u) << slow;
    link.Pass(SlowLock.takes * 3 / 2);
    ASSERT_TRUE(link.at(fast).answered.has_value()) << slow;
    const auto wait = *link.at(fast).answered - link.start();
    EXPECT_EQ(*link.at(fast).started, *link.at(fast).read) << slow;
    if (slow < limits.max_in_flight) {
      EXPECT_LT(wait, 10ms) << slow;
    } else {
      EXPECT_EQ(wait, SlowLock.takes + DeviceList.takes) << slow;
    }
    link.Drain();
    EXPECT_EQ(link.answered(), slow + 1);
  }
}

// Slow commands of a method whose answer type may be large start 32 at a
// time until their answers show them small; then the rest start at once.
TEST(CommandGateTest, AMethodWhoseAnswersProveSmallRunsAtOnce) {
  const CommandLimits limits;
  Link link(limits);
  const Plan slow_multi{.method = 3, .answer = 200, .takes = 3000ms};
  link.Send(slow_multi, 600);
  EXPECT_EQ(link.Counts().running, 32u);
  link.Pass(slow_multi.takes + 1ms);
  EXPECT_EQ(link.Counts().running, 600u - 32u);
  EXPECT_LT(link.gate().Expected(3, link.now()), 64 * kKiB);
}

// A burst of commands whose answers the master does not read: the answers
// held stay within twice the byte bound and one answer (the first burst of
// a method not seen yet can add its first wave of 32), reading stops there,
// and every command runs and is answered once the master reads again.
struct BurstCase {
  const char* name;
  Plan plan;
  bool seen_before;  // an answer of its method came before the burst
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class CommandGateBurstTest : public testing::TestWithParam<BurstCase> {};

TEST_P(CommandGateBurstTest, HoldsTheAnswersWithinTheBoundAndRunsEveryCommandOnceRead) {
  const BurstCase c = GetParam();
  const CommandLimits limits;
  constexpr size_t kCommands = 3000;
  Link link(limits);
  if (c.seen_before) {
    link.Send(c.plan);
    link.Drain();
  }
  link.Reading(false);
  link.Send(c.plan, kCommands);
  link.Drain();
  const CommandCounts paused = link.Counts();
  EXPECT_FALSE(link.gate().MayRead());
  EXPECT_EQ(paused.running, 0u);
  EXPECT_LE(paused.in_flight, limits.max_in_flight);
  const size_t bound = 2 * limits.max_unsent_bytes + c.plan.answer;
  const size_t first_wave = 32 * c.plan.answer;
  EXPECT_LE(link.peak_held(), c.seen_before ? bound : std::max(bound, first_wave));
  EXPECT_LE(paused.peak_held_bytes, c.seen_before ? bound : std::max(bound, first_wave));

  link.Reading(true);
  link.Drain();
  const CommandCounts after = link.Counts();
  EXPECT_EQ(link.answered(), kCommands + (c.seen_before ? 1 : 0));
  EXPECT_EQ(after.in_flight, 0u);
  EXPECT_EQ(after.waiting, 0u);
  EXPECT_EQ(after.unsent_bytes, 0u);
  EXPECT_EQ(after.request_bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CommandGateBurstTest,
    testing::Values(BurstCase{"SmallType", {.method = 0, .small_type = true, .answer = 120}, false},
                    BurstCase{"Small", {.method = 1, .answer = kKiB}, false},
                    BurstCase{"Log620KiB", Log(620), false}, BurstCase{"Log620KiBSeenBefore", Log(620), true},
                    BurstCase{"Log4MiB", Log(4096), false}, BurstCase{"Log4MiBSeenBefore", Log(4096), true},
                    BurstCase{"LargerThanTheBoundSeenBefore", Log(40 * 1024), true}),
    [](const testing::TestParamInfo<BurstCase>& info) { return info.param.name; });

// 300 event logs sent at once to a master that reads nothing hold about as
// much as the same logs sent one after another's start (within 2x).
TEST(CommandGateTest, ABurstHoldsAboutAsMuchAsThePacedCommands) {
  const CommandLimits limits;
  Link burst(limits);
  burst.Reading(false);
  burst.Send(Log(620), 300);
  burst.Drain();
  Link paced(limits);
  paced.Reading(false);
  for (int i = 0; i < 300; ++i) {
    paced.Send(Log(620));
    paced.Pass(Log(620).takes);
  }
  paced.Drain();
  EXPECT_GE(paced.peak_held(), limits.max_unsent_bytes - 620 * kKiB);
  EXPECT_LE(burst.peak_held(), 2 * paced.peak_held());
}

// A large answer holds back no other method, and its own only for a few
// seconds: what it adds to its method's expectation halves every half-life.
TEST(CommandGateTest, ALargeAnswerNoLongerHoldsBackAfterAFewSeconds) {
  const CommandLimits limits;
  // Ten logs of 620 KiB, then one of 17.7 MiB.
  auto taught = [&] {
    auto link = std::make_unique<Link>(limits);
    link->Send(Log(620), 10);
    link->Drain();
    EXPECT_LT(link->gate().Expected(2, link->now()), 2 * kMiB);
    link->Send(Log(17 * 1024 + 700));
    link->Drain();
    return link;
  };
  // How many of 64 logs start at once.
  auto logs_at_once = [](Link& link) {
    link.Send(Log(620, 1000ms), 64);
    const size_t n = link.Counts().running;
    link.Drain();
    return n;
  };

  std::unique_ptr<Link> link = taught();
  EXPECT_GE(link->gate().Expected(2, link->now()), 17 * kMiB);
  // Other methods are not held back at all.
  link->Send(SlowLock, 32);
  const size_t list = link->Send(DeviceList).front();
  EXPECT_EQ(link->Counts().running, 33u);
  link->Pass(10ms);
  EXPECT_TRUE(link->at(list).answered.has_value());
  link->Drain();

  // Its own method: one log at a time at first, ...
  link = taught();
  EXPECT_EQ(logs_at_once(*link), 1u);
  // ... most of the bound's worth a few seconds later, with no answer in
  // between.
  link = taught();
  link->Pass(8 * limits.expectation_half_life);
  EXPECT_LT(link->gate().Expected(2, link->now()), 4 * kMiB);
  EXPECT_GE(logs_at_once(*link), 8u);
}

// The requests held stay within the request bound: reading stops while
// there is no room for one more of the largest size (counted twice, as
// reading takes it for a moment), and resumes as their bytes are freed, not
// as their commands end. Behind 640 slow Locks: Locks carrying 24 MiB that
// are gone once unpacked are all read at once; uploads of 24 MiB whose
// bytes take half a second to cross to a device that then takes 3 s to
// answer are read five at a time, every half second, and a device list
// behind them is answered once the last has crossed, not after their
// answers.
TEST(CommandGateTest, RequestsHeldStayWithinTheBoundWhileTheirBytesAreInMemory) {
  const CommandLimits limits;  // 256 MiB, requests of up to 72 MiB
  ASSERT_EQ(kReadCopies, 2u);
  constexpr milliseconds kCrossing = 500ms;
  struct Case {
    const char* name;
    Plan plan;
    size_t held;  // requests read when reading first stops
  } cases[] = {
      {"LockUnpacked",
       {.method = 0, .small_type = true, .answer = 120, .takes = 3000ms, .request = 24 * kMiB, .holds = 0ms},
       40},
      // 5 x 24 MiB: no room for 2 x 72 MiB more.
      {"Upload", {.method = 4, .small_type = true, .answer = 120, .takes = 3000ms, .request = 24 * kMiB, .holds = kCrossing},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Link link(limits);
    link.Send(SlowLock, 640);
    link.Send(c.plan, 40);
    const size_t list = link.Send(DeviceList).front();
    EXPECT_EQ(link.Counts().read, 640u + c.held + (c.held == 40 ? 1 : 0));
    EXPECT_LE(link.Counts().request_bytes + kReadCopies * limits.max_request_size,
              limits.max_request_bytes + c.plan.request);
    link.Pass(2 * SlowLock.takes);
    ASSERT_TRUE(link.at(list).answered.has_value());
    const auto wait = *link.at(list).answered - link.start();
    if (c.held < 40) {
      // Eight waves of five crossings.
      EXPECT_EQ(wait, (40 / c.held) * kCrossing + DeviceList.takes);
    } else {
      EXPECT_EQ(wait, DeviceList.takes);
    }
    link.Drain();
    const CommandCounts after = link.Counts();
    EXPECT_EQ(after.read, 681u);
    EXPECT_EQ(link.answered(), 681u);
    EXPECT_LE(after.peak_request_bytes, limits.max_request_bytes);
    EXPECT_EQ(after.request_bytes, 0u);
  }
}

// A bound below the room for the largest request is raised to it: one
// request of the largest size is read alone, and the next once its bytes
// have gone.
TEST(CommandGateTest, ARequestOfTheLargestSizeIsReadAlone) {
  Link link({.max_request_bytes = 10 * kMiB, .max_request_size = 72 * kMiB});
  const Plan upload{.method = 4, .answer = 100, .takes = 1000ms, .request = 72 * kMiB};
  link.Send(upload, 3);
  EXPECT_EQ(link.Counts().read, 1u);
  EXPECT_EQ(link.Counts().running, 1u);
  link.Drain();
  EXPECT_EQ(link.answered(), 3u);
  EXPECT_EQ(link.Counts().peak_request_bytes, 72 * kMiB);
}

// A command expecting a small answer passes one expecting a large answer
// that waits for room; those expecting large answers wait in the order
// read (a device list not seen yet is expected large).
TEST(CommandGateTest, SmallAnswersPassALargeOneThatWaits) {
  Link link({.max_unsent_bytes = 32 * kMiB});
  link.Send(Log(20 * 1024));  // teaches the method its size
  link.Drain();
  const Plan slow_log = Log(20 * 1024, 2000ms);
  const size_t first = link.Send(slow_log).front();
  const size_t second = link.Send(slow_log).front();
  const size_t lock = link.Send({.method = 0, .small_type = true, .takes = 1ms}).front();
  const size_t list = link.Send({.method = 5, .answer = 100, .takes = 1ms}).front();
  EXPECT_TRUE(link.at(first).started.has_value());
  EXPECT_FALSE(link.at(second).started.has_value());
  EXPECT_TRUE(link.at(lock).started.has_value());
  EXPECT_FALSE(link.at(list).started.has_value());
  link.Drain();
  EXPECT_EQ(*link.at(second).started, *link.at(first).answered);
  EXPECT_EQ(*link.at(list).started, *link.at(first).answered);
}

}  // namespace
}  // namespace gateway::master

#include "util/mem/idle_trim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace util::mem {
namespace mem_idle_trim_test {

using namespace std::chrono_literals;

// One sample every tenth of the idle span, as the trimmer takes them.
constexpr absl::Duration kIdle = absl::Seconds(1);
constexpr absl::Duration kStep = absl::Milliseconds(100);

struct Step {
  int samples;        // samples taken with these counts changes
  int64_t in_flight;  // calls in flight at each of them
  uint64_t ended;     // calls ended since the sample before, at each
};

// The samples at which a trim falls due, numbered from 1.
std::vector<int> TrimsDue(const std::vector<Step>& steps) {
  const absl::Time start = absl::UnixEpoch();
  QuietSpell spell(kIdle, {0, 100}, start);
  CallCounts counts{0, 100};
  std::vector<int> due;
  int n = 0;
  for (const Step& s : steps) {
    for (int i = 0; i < s.samples; ++i) {
      ++n;
      counts.in_flight = s.in_flight;
      counts.ended += s.ended;
      if (spell.Sample(counts, start + n * kStep)) {
        due.push_back(n);
      }
    }
  }
  return due;
}

TEST(QuietSpellTest, TrimFallsDueOnceAfterCallsWhenQuiet) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<int> due;
  } cases[] = {
      {"no call, no trim", {{50, 0, 0}}, {}},
      // A long call ends (another comes and goes unseen beside it): due a
      // whole idle span after it, once however long the quiet lasts.
      {"after a long call", {{5, 0, 0}, {20, 1, 0}, {1, 0, 2}, {40, 0, 0}}, {36}},
      // Calls that come faster than one a sample keep the gateway busy,
      // though none is seen in flight.
      {"after a burst of short calls", {{20, 0, 3}, {30, 0, 0}}, {30}},
      // Calls keep ending while one stays in flight.
      {"calls under a long one", {{20, 1, 1}, {30, 0, 0}}, {30}},
      // Quiet long before: a call no sample saw earns a trim at once, and
      // another of its own later.
      {"a short call in a quiet spell", {{15, 0, 0}, {1, 0, 1}, {10, 0, 0}, {1, 0, 1}, {10, 0, 0}}, {16, 27}},
      // A client polling every half idle span does not hold the trim back:
      // its calls end in a quiet gateway.
      {"polling", {{15, 0, 0}, {1, 0, 1}, {4, 0, 0}, {1, 0, 1}, {4, 0, 0}, {1, 0, 1}}, {16, 21, 26}},
      // A burst just after a trim waits for its own quiet spell.
      {"burst after a trim", {{15, 0, 0}, {1, 0, 1}, {5, 1, 2}, {15, 0, 0}}, {16, 31}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimsDue(c.steps), c.due) << c.name;
  }
}

// Waits up to 10 s for `trimmer` to have made `n` trims.
bool WaitForTrims(const IdleTrimmer& trimmer, uint64_t n) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (trimmer.trims() >= n) {
      return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(IdleTrimmerTest, TrimsOnItsThreadOnceQuietAndNeverUnderACall) {
  std::atomic<int64_t> in_flight{1};
  std::atomic<uint64_t> ended{0};
  std::atomic<int> trimmed{0};
  IdleTrimmer trimmer(absl::Milliseconds(20), [&] { ++trimmed; },
                      [&] { return CallCounts{in_flight.load(), ended.load()}; });
  std::this_thread::sleep_for(200ms);
  ended += 5;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(trimmer.trims(), 0u);
  --in_flight;
  ASSERT_TRUE(WaitForTrims(trimmer, 1));
  EXPECT_EQ(trimmed.load(), 1);
}

TEST(CallScopeTest, CountsTheCallWhileItRuns) {
  const CallCounts before = GetCallCounts();
  {
    CallScope call;
    EXPECT_EQ(GetCallCounts().in_flight, before.in_flight + 1);
  }
  const CallCounts after = GetCallCounts();
  EXPECT_EQ(after.in_flight, before.in_flight);
  EXPECT_EQ(after.ended, before.ended + 1);
}

}  // namespace mem_idle_trim_test
}  // namespace util::mem

#include "util/mem/idle_trim.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/notification.h"
#include "support/proc/proc_status.h"
#include "util/mem/allocator.h"
#include "util/queue/worker_pool.h"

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
  uint64_t device_work = 0;        // device-side work since the sample before
  uint64_t released = 0;     // device connections and pool threads ended since then
};

// The samples at which a trim falls due, numbered from 1.
std::vector<int> TrimsDue(const std::vector<Step>& steps) {
  const absl::Time start = absl::UnixEpoch();
  Activity counts{0, 100, 5000, 50};
  QuietSpell spell(kIdle, counts, start);
  std::vector<int> due;
  int n = 0;
  for (const Step& s : steps) {
    for (int i = 0; i < s.samples; ++i) {
      ++n;
      counts.in_flight = s.in_flight;
      counts.ended += s.ended;
      counts.device_work += s.device_work;
      counts.released += s.released;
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

TEST(QuietSpellTest, TrimFallsDueAfterDeviceBurstsAndEndsWithoutAnyCall) {
  constexpr uint64_t kBusy = QuietSpell::kBusyDeviceWork + 1;
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<int> due;
  } cases[] = {
      // Thousands of devices connect and send their events, no API call:
      // due an idle span after the last busy sample.
      {"a burst of device traffic", {{5, 0, 0}, {20, 0, 0, kBusy}, {30, 0, 0}}, {35}},
      // Keep-alives and a few events, however long they go on, earn none.
      {"steady light traffic", {{200, 0, 0, QuietSpell::kBusyDeviceWork}}, {}},
      // ... and do not hold back the trim of a burst before them.
      {"light traffic after a burst", {{5, 0, 0, kBusy}, {30, 0, 0, 20}}, {15}},
      // Every device leaves at once: their ends are a burst of their own.
      {"devices leave at once", {{10, 0, 0}, {1, 0, 0, 5000, 5000}, {20, 0, 0}}, {21}},
      // Devices that leave one by one, each a quiet spell apart: a trim
      // after each, once the gateway is quiet, not while it is busy.
      {"devices leave one by one", {{10, 0, 0}, {1, 0, 0, 1, 1}, {20, 0, 0}, {1, 0, 0, 1, 1}, {5, 0, 0}}, {11, 32}},
      {"a device leaves during a burst", {{5, 0, 0, kBusy}, {1, 0, 0, kBusy, 1}, {5, 0, 0, kBusy}, {20, 0, 0}},
       {21}},
      // The pool threads of a burst of calls retire seconds after it: what
      // they held goes back with a trim of its own.
      {"pool threads retire after a burst", {{10, 1, 0}, {1, 0, 1}, {50, 0, 0}, {1, 0, 0, 0, 3}, {5, 0, 0}}, {20, 62}},
      // A burst of device traffic and a call in flight: the call holds it.
      {"burst under a long call", {{10, 1, 0, kBusy}, {10, 1, 0}, {1, 0, 1}, {20, 0, 0}}, {30}},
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
                      [&] { return Activity{in_flight.load(), ended.load()}; });
  std::this_thread::sleep_for(200ms);
  ended += 5;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(trimmer.trims(), 0u);
  --in_flight;
  ASSERT_TRUE(WaitForTrims(trimmer, 1));
  EXPECT_EQ(trimmed.load(), 1);
}

// Memory freed at the top of another thread's heap: the allocator keeps up
// to kKeptPerHeap there and malloc_trim does not touch it; the trim reaches
// it through a thread of that heap.
TEST(TrimFreedMemoryTest, HandsBackTheFreeTopOfAnotherThreadsHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer replaces the allocator";
#endif
  constexpr size_t kMiB = 1 << 20;
  constexpr size_t kFreed = 32 * kMiB;
  ConfigureAllocator();  // as the gateway's entry does
  util::queue::WorkerPool worker(1, std::chrono::minutes(10), "heap_owner");
  const OnThreads on_worker = [&worker](const std::function<void()>& task) {
    absl::Notification done;
    worker.Run([&] {
      task();
      done.Notify();
    });
    done.WaitForNotification();
  };
  on_worker([] {
    std::vector<char*> blocks;
    for (size_t i = 0; i < kFreed / 1024; ++i) {
      blocks.push_back(static_cast<char*>(std::malloc(1024)));
      std::memset(blocks.back(), 1, 1024);
    }
    for (char* block : blocks) {
      std::free(block);
    }
  });
  const size_t held = test_support::ResidentBytes(0);
  malloc_trim(0);
  if (test_support::ResidentBytes(0) + kFreed / 2 < held) {
    GTEST_SKIP() << "the worker shares the first heap, which malloc_trim reaches";
  }
  TrimFreedMemory(on_worker);
  EXPECT_LT(test_support::ResidentBytes(0) + kFreed * 3 / 4, held)
      << "before " << held / kMiB << " MiB, after " << test_support::ResidentBytes(0) / kMiB << " MiB";
}

TEST(CallScopeTest, CountsTheCallWhileItRuns) {
  const Activity before = GetActivity();
  {
    CallScope call;
    EXPECT_EQ(GetActivity().in_flight, before.in_flight + 1);
  }
  const Activity after = GetActivity();
  EXPECT_EQ(after.in_flight, before.in_flight);
  EXPECT_EQ(after.ended, before.ended + 1);
}

}  // namespace mem_idle_trim_test
}  // namespace util::mem

#pragma once

// Handing the allocator's freed memory back to the system after a burst.
//
// The allocator keeps memory that calls freed for the next calls (see
// allocator.h): after a burst of large calls its heaps hold far more free
// memory than anything uses. Once the gateway has been quiet a moment, the
// idle trimmer gives the free pages of every heap back (malloc_trim); the
// first calls of the next burst pay for fresh pages, and calls that follow
// each other keep the retention's speed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "util/mem/calls.h"

namespace util::mem {

// Gives every heap's free pages back to the system.
void TrimFreedMemory();

// Tells, from samples of the call counts, when the gateway has been quiet
// for `idle` after calls: once per quiet spell. A sample finds the gateway
// busy when a call is in flight or more than one call ended since the
// sample before, so that a client polling now and then does not hold the
// trim back and a burst does. Not thread-safe: one sampler.
class QuietSpell {
 public:
  QuietSpell(absl::Duration idle, CallCounts start, absl::Time now);

  // Takes the sample `counts` made at `now`; true when a trim is due.
  bool Sample(CallCounts counts, absl::Time now);

 private:
  const absl::Duration idle_;
  CallCounts last_;      // the sample before
  uint64_t trimmed_at_;  // calls ended up to the last trim due
  absl::Time busy_;      // when a sample last found the gateway busy
};

// Runs `trim` on a thread of its own once the gateway has been quiet for
// `idle` after calls (QuietSpell), sampling `counts` ten times per `idle`.
// Stops its thread on destruction, after a trim under way.
class IdleTrimmer {
 public:
  explicit IdleTrimmer(absl::Duration idle = kDefaultIdle, std::function<void()> trim = TrimFreedMemory,
                       std::function<CallCounts()> counts = GetCallCounts);
  ~IdleTrimmer();
  IdleTrimmer(const IdleTrimmer&) = delete;
  IdleTrimmer& operator=(const IdleTrimmer&) = delete;

  // Trims done so far.
  uint64_t trims() const { return trims_.load(std::memory_order_relaxed); }

  static constexpr absl::Duration kDefaultIdle = absl::Seconds(1);

 private:
  void Run();

  const absl::Duration idle_;
  const std::function<void()> trim_;
  const std::function<CallCounts()> counts_;
  std::atomic<uint64_t> trims_{0};
  absl::Mutex mu_;
  bool stop_ ABSL_GUARDED_BY(mu_) = false;
  std::thread thread_;
};

}  // namespace util::mem

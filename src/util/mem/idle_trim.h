#pragma once

// Handing the allocator's freed memory back to the system after a burst.
//
// The allocator keeps memory that calls freed for the next calls (see
// allocator.h): after a burst of large calls its heaps hold far more free
// memory than anything uses, and so they do after thousands of devices have
// connected, sent their events and gone. Once the gateway has been quiet a
// moment, the idle trimmer gives the free pages of every heap back
// (malloc_trim); the first calls of the next burst pay for fresh pages, and
// calls that follow each other keep the retention's speed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "util/mem/calls.h"

namespace util::mem {

// Runs a task once on each of a set of threads and returns when all runs
// have ended (or given up waiting).
using OnThreads = std::function<void(const std::function<void()>& task)>;

// Gives every heap's free pages back to the system: the free memory inside
// every heap and at the top of the first (malloc_trim), and, for the calling
// thread and each thread `on_threads` reaches, the free memory at the top of
// that thread's heap. The allocator hands the top of another heap back only
// when a thread of that heap frees a large block while more than
// kKeptPerHeap lies free there (allocator.h), and malloc_trim does not touch
// it: after thousands of devices had gone, the tops of the device I/O
// threads' heaps held 14 MiB.
void TrimFreedMemory(const OnThreads& on_threads = {});

// Tells, from samples of the activity counts, when the gateway has been
// quiet for `idle` after something that leaves freed memory behind: once per
// quiet spell.
//
// A sample finds the gateway busy when a call is in flight, more than one
// call ended since the sample before, or the device side did more than
// kBusyDeviceWork units of work (reads, connections made and ended) since
// then: a client polling now and then, or the keep-alives of ten thousand
// devices, do not hold the trim back; a burst of calls, of events or of
// connections does. A trim falls due `idle` after the last busy sample once
// a call has ended, a device connection or a pool thread has ended, or a
// busy sample was seen since the last trim; a steady trickle of device
// traffic alone earns none.
// Not thread-safe: one sampler.
class QuietSpell {
 public:
  // About 2,500 reads a second at the default ten samples a second.
  static constexpr uint64_t kBusyDeviceWork = 256;

  QuietSpell(absl::Duration idle, Activity start, absl::Time now);

  // Takes the sample `counts` made at `now`; true when a trim is due.
  bool Sample(Activity counts, absl::Time now);

 private:
  const absl::Duration idle_;
  Activity last_;       // the sample before
  bool owed_ = false;   // something to trim after since the last trim
  absl::Time busy_;     // when a sample last found the gateway busy
};

// Runs `trim` on a thread of its own once the gateway has been quiet for
// `idle` after activity (QuietSpell), sampling `counts` ten times per
// `idle`.
// Stops its thread on destruction, after a trim under way.
class IdleTrimmer {
 public:
  explicit IdleTrimmer(absl::Duration idle = kDefaultIdle, std::function<void()> trim = [] { TrimFreedMemory(); },
                       std::function<Activity()> counts = GetActivity);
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
  const std::function<Activity()> counts_;
  std::atomic<uint64_t> trims_{0};
  absl::Mutex mu_;
  bool stop_ ABSL_GUARDED_BY(mu_) = false;
  std::thread thread_;
};

}  // namespace util::mem

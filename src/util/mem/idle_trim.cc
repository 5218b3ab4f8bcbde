#include "util/mem/idle_trim.h"

#include <malloc.h>

#include <cstdlib>

#include "util/mem/allocator.h"
#include "util/queue/thread_name.h"

namespace util::mem {

namespace {

// A free that leaves 64 KiB or more free in one piece makes the allocator
// check the top of the heap it belongs to, the calling thread's, against the
// trim threshold.
void ReleaseHeapTop() {
  void* block = std::malloc(256 * 1024);
  asm volatile("" : : "g"(block) : "memory");  // kept: the pair must reach the allocator
  std::free(block);
}

}  // namespace

void TrimFreedMemory(const OnThreads& on_threads) {
  mallopt(M_TRIM_THRESHOLD, 0);
  ReleaseHeapTop();
  if (on_threads) {
    on_threads(ReleaseHeapTop);
  }
  mallopt(M_TRIM_THRESHOLD, kKeptPerHeap);
  malloc_trim(0);
}

QuietSpell::QuietSpell(absl::Duration idle, Activity start, absl::Time now)
    : idle_(idle), last_(start), busy_(now) {}

bool QuietSpell::Sample(Activity counts, absl::Time now) {
  const bool busy = counts.in_flight > 0 || counts.ended - last_.ended > 1 ||
                    counts.device_work - last_.device_work > kBusyDeviceWork;
  if (busy) {
    busy_ = now;
  }
  owed_ = owed_ || busy || counts.ended != last_.ended || counts.released != last_.released;
  last_ = counts;
  if (!owed_ || now - busy_ < idle_) {
    return false;
  }
  owed_ = false;
  return true;
}

IdleTrimmer::IdleTrimmer(absl::Duration idle, std::function<void()> trim, std::function<Activity()> counts)
    : idle_(idle), trim_(std::move(trim)), counts_(std::move(counts)), thread_([this] { Run(); }) {}

IdleTrimmer::~IdleTrimmer() {
  {
    absl::MutexLock lock(&mu_);
    stop_ = true;
  }
  thread_.join();
}

void IdleTrimmer::Run() {
  util::queue::NameThisThread("idle_trim");
  QuietSpell spell(idle_, counts_(), absl::Now());
  absl::MutexLock lock(&mu_);
  while (!mu_.AwaitWithTimeout(absl::Condition(&stop_), idle_ / 10)) {
    if (spell.Sample(counts_(), absl::Now())) {
      mu_.Unlock();
      trim_();
      mu_.Lock();
      trims_.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

}  // namespace util::mem

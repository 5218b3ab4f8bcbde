#include "util/mem/idle_trim.h"

#include <malloc.h>

namespace util::mem {

void TrimFreedMemory() { malloc_trim(0); }

QuietSpell::QuietSpell(absl::Duration idle, CallCounts start, absl::Time now)
    : idle_(idle), last_(start), trimmed_at_(start.ended), busy_(now) {}

bool QuietSpell::Sample(CallCounts counts, absl::Time now) {
  // A client that polls now and then leaves the gateway quiet; calls that
  // come faster than one per sample, or one still running, do not.
  if (counts.in_flight > 0 || counts.ended - last_.ended > 1) {
    busy_ = now;
  }
  last_ = counts;
  if (now - busy_ < idle_ || counts.ended == trimmed_at_) {
    return false;
  }
  trimmed_at_ = counts.ended;
  return true;
}

IdleTrimmer::IdleTrimmer(absl::Duration idle, std::function<void()> trim, std::function<CallCounts()> counts)
    : idle_(idle), trim_(std::move(trim)), counts_(std::move(counts)), thread_([this] { Run(); }) {}

IdleTrimmer::~IdleTrimmer() {
  {
    absl::MutexLock lock(&mu_);
    stop_ = true;
  }
  thread_.join();
}

void IdleTrimmer::Run() {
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

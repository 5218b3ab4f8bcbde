#include "util/cancel/call_token.h"

#include <utility>
#include <vector>

namespace util::cancel {
namespace {

thread_local TokenPtr current_token;

}  // namespace

absl::Status CallerGoneError() { return absl::CancelledError("the caller has gone"); }

CallToken::CallToken(Probe probe) : probe_(std::move(probe)) {}

bool CallToken::Cancelled() const { return cancelled_.load(std::memory_order_acquire); }

bool CallToken::Poll() {
  if (Cancelled()) {
    return true;
  }
  // probe_ is the owner's alone: another thread reads only the state.
  if (std::this_thread::get_id() == owner_ && probe_ && probe_()) {
    Cancel();
    return true;
  }
  return false;
}

void CallToken::Cancel() {
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  // A registration that took its shard's lock before this point is run
  // here; one that comes after finds the flag set (it is read under the
  // same lock) and runs its wake-up itself.
  for (Shard& shard : shards_) {
    std::map<uint64_t, std::function<void()>> wakes;
    {
      absl::MutexLock lock(&shard.mu);
      wakes.swap(shard.wakes);
    }
    for (auto& [id, wake] : wakes) {
      wake();
    }
  }
}

// An id names its shard in its low bits; 0 is never an id.
uint64_t CallToken::OnCancel(std::function<void()> wake) {
  const uint64_t index = std::hash<std::thread::id>()(std::this_thread::get_id()) % kShards;
  Shard& shard = shards_[index];
  {
    absl::MutexLock lock(&shard.mu);
    if (!cancelled_.load(std::memory_order_acquire)) {
      const uint64_t id = (++shard.last_id * kShards) + index;
      shard.wakes.emplace(id, std::move(wake));
      return id;
    }
  }
  wake();
  return 0;
}

void CallToken::Remove(uint64_t id) {
  if (id == 0) {
    return;
  }
  Shard& shard = shards_[id % kShards];
  std::function<void()> dropped;  // destroyed without the lock held
  absl::MutexLock lock(&shard.mu);
  if (auto it = shard.wakes.find(id); it != shard.wakes.end()) {
    dropped = std::move(it->second);
    shard.wakes.erase(it);
  }
}

void CallToken::DetachProbe() {
  if (std::this_thread::get_id() == owner_) {
    probe_ = nullptr;
  }
}

const TokenPtr& Current() { return current_token; }

ScopedToken::ScopedToken(TokenPtr token) : previous_(std::exchange(current_token, std::move(token))) {}

ScopedToken::~ScopedToken() { current_token = std::move(previous_); }

}  // namespace util::cancel

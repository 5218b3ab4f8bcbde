#include "util/cancel/call_token.h"

#include <utility>
#include <vector>

namespace util::cancel {
namespace {

thread_local TokenPtr current_token;

}  // namespace

absl::Status CallerGoneError() { return absl::CancelledError("the caller has gone"); }

CallToken::CallToken(Probe probe) : probe_(std::move(probe)) {}

bool CallToken::Cancelled() const {
  absl::MutexLock lock(&mu_);
  return cancelled_;
}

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
  std::map<uint64_t, std::function<void()>> wakes;
  {
    absl::MutexLock lock(&mu_);
    if (cancelled_) {
      return;
    }
    cancelled_ = true;
    wakes.swap(wakes_);
  }
  for (auto& [id, wake] : wakes) {
    wake();
  }
}

uint64_t CallToken::OnCancel(std::function<void()> wake) {
  {
    absl::MutexLock lock(&mu_);
    if (!cancelled_) {
      const uint64_t id = ++last_id_;
      wakes_.emplace(id, std::move(wake));
      return id;
    }
  }
  wake();
  return 0;
}

void CallToken::Remove(uint64_t id) {
  std::function<void()> dropped;  // destroyed without the lock held
  absl::MutexLock lock(&mu_);
  if (auto it = wakes_.find(id); it != wakes_.end()) {
    dropped = std::move(it->second);
    wakes_.erase(it);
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

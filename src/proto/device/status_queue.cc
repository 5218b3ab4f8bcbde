/*
 * Implements the subscriber queue under one mutex: a producer hands a change straight to an armed
 * AsyncPop callback when there is one, otherwise appends it to the deque, and readers take from
 * the front. Callbacks are moved out and run only after the lock is dropped, so a callback that
 * pushes again or re-arms AsyncPop does not deadlock on mu_.
 */
#include "proto/device/status_queue.h"

#include <utility>

namespace proto::device {

bool StatusQueue::TryPush(const StatusChange& change) {
  Callback callback;
  {
    absl::MutexLock lock(&mu_);
    if (closed_) {
      return false;
    }
    if (!callback_) {
      // With capacity 2, no readers and two items queued, a third push fails; with capacity 0 and
      // one reader blocked in Pop, 0 >= 0 holds but 0 >= 1 does not, so one change is accepted.
      if (items_.size() >= capacity_ && items_.size() >= blocked_readers_) {
        return false;
      }
      items_.push_back(change);
      return true;
    }
    // An armed callback means the queue is empty and a reader waits.
    callback = std::move(callback_);
    callback_ = nullptr;
  }
  callback(change);
  return true;
}

std::optional<StatusChange> StatusQueue::Pop(absl::Duration timeout) {
  absl::MutexLock lock(&mu_);
  ++blocked_readers_;
  auto ready = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return closed_ || !items_.empty(); };
  mu_.AwaitWithTimeout(absl::Condition(&ready), timeout);
  --blocked_readers_;
  // Checked again after the wait, because AwaitWithTimeout also returns when the timeout ends.
  if (closed_ || items_.empty()) {
    return std::nullopt;
  }
  StatusChange change = items_.front();
  items_.pop_front();
  return change;
}

void StatusQueue::AsyncPop(Callback callback) {
  std::optional<StatusChange> now;
  {
    absl::MutexLock lock(&mu_);
    if (!closed_ && items_.empty()) {
      callback_ = std::move(callback);
      return;
    }
    if (!closed_) {
      now = items_.front();
      items_.pop_front();
    }
  }
  callback(std::move(now));
}

void StatusQueue::Close() {
  Callback callback;
  {
    absl::MutexLock lock(&mu_);
    if (closed_) {
      return;
    }
    closed_ = true;
    items_.clear();
    callback = std::move(callback_);
    callback_ = nullptr;
  }
  if (callback) {
    callback(std::nullopt);
  }
}

bool StatusQueue::closed() const {
  absl::MutexLock lock(&mu_);
  return closed_;
}

size_t StatusQueue::size() const {
  absl::MutexLock lock(&mu_);
  return items_.size();
}

}  // namespace proto::device

#pragma once

// The queue of one status subscriber: bounded, first in first out, filled by
// producers that never wait and drained either by a waiting reader (Pop) or by
// a one-shot callback (AsyncPop), so that a stream reactor pins no thread.
//
// Capacity 0 keeps nothing: a change is taken only while a reader waits
// (Pop in progress or an armed AsyncPop). Storage grows with what is queued;
// the capacity, which may come from a client, is never allocated up front.
//
// Thread-safe. Close is idempotent; afterwards pushes fail and readers get
// nullopt at once (a closed subscription has nobody left to deliver to).

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "proto/device/types.h"

namespace proto::device {

class StatusQueue {
 public:
  using Callback = std::function<void(std::optional<StatusChange>)>;

  explicit StatusQueue(size_t capacity) : capacity_(capacity) {}
  StatusQueue(const StatusQueue&) = delete;
  StatusQueue& operator=(const StatusQueue&) = delete;

  size_t capacity() const { return capacity_; }

  // Offers `change` without waiting. False when the queue is closed or has no
  // room (for capacity 0: when no reader waits). An armed callback runs on the
  // calling thread after the queue's lock is released; it must not block.
  bool TryPush(const StatusChange& change);

  // Waits up to `timeout` for the next change; nullopt on time-out or close.
  std::optional<StatusChange> Pop(absl::Duration timeout = absl::InfiniteDuration());

  // Arms `callback` for the next change: it runs at once (on this thread) when
  // a change is queued or the queue is closed, otherwise on the thread of the
  // producer that hands it one, or of Close (with nullopt). At most one
  // callback may be armed at a time.
  void AsyncPop(Callback callback);

  // Ends the queue: queued changes are dropped, a waiting Pop returns nullopt
  // and an armed callback runs with nullopt.
  void Close();

  bool closed() const;
  size_t size() const;

 private:
  const size_t capacity_;
  mutable absl::Mutex mu_;
  std::deque<StatusChange> items_ ABSL_GUARDED_BY(mu_);
  // Readers inside Pop; each may take one change beyond the capacity, which
  // is how a capacity-0 queue hands a change to a waiting reader.
  size_t blocked_readers_ ABSL_GUARDED_BY(mu_) = 0;
  Callback callback_ ABSL_GUARDED_BY(mu_);
  bool closed_ ABSL_GUARDED_BY(mu_) = false;
};

}  // namespace proto::device

#pragma once

// Server-streaming calls as an implementation sees them: it answers a
// streaming call with a StreamSource, which hands out the stream's items one
// at a time, or with the error that refuses the call (StreamResult). Knows
// nothing of gRPC: the wrapper (stream_reactor.h) drains the source into the
// call, and the master link into its own writer.
//
// StreamQueue is the source of the endless streams (status changes, realtime
// logs, device requests): a producer pushes into a bounded queue that never
// blocks it, the stream drains it.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "util/log/log.h"

namespace gateway::service::common {

// Where a stream's items come from. Owned by the stream; destroyed after the
// call has ended (the place to unsubscribe).
template <typename T>
class StreamSource {
 public:
  // Receives either an item or, with no item, the status that ends the stream
  // (OK for a normal end).
  using Deliver = std::function<void(std::optional<T> item, absl::Status end)>;

  virtual ~StreamSource() = default;
  // Asks for the next item. `deliver` must be called exactly once, on any
  // thread, possibly before Next returns. Next is not called again before
  // that item has been written.
  virtual void Next(Deliver deliver) = 0;
  // The client has gone away: a pending Next must deliver soon (usually with
  // no item). May run on any thread, concurrently with Next.
  virtual void Cancel() = 0;
  // The status the call ends with when writing an item fails.
  virtual absl::Status WriteFailed() { return absl::AbortedError("Cannot send to the stream"); }
  // Whether another item is ready now (asked right after an item has been
  // delivered, on the delivering thread).
  virtual bool HasMore() { return false; }
  // Fields that name the source in the log lines of whoever drains it.
  virtual util::log::Fields LogFields() const { return {}; }
};

// The items an implementation's streaming method offers: a stream source or
// the error that refuses the call.
template <typename T>
using StreamResult = absl::StatusOr<std::unique_ptr<StreamSource<T>>>;

// A bounded queue between one producer side and one stream. Push never
// blocks: a full or closed queue refuses the item (the producer logs the
// drop). The capacity is a limit, not an allocation.
template <typename T>
class StreamQueue {
 public:
  explicit StreamQueue(size_t capacity) : capacity_(capacity) {}

  // False when the item was dropped (queue full or closed).
  bool Push(T item) {
    typename StreamSource<T>::Deliver deliver;
    {
      absl::MutexLock lock(&mu_);
      if (closed_) {
        return false;
      }
      if (!waiter_) {
        if (items_.size() >= capacity_) {
          return false;
        }
        items_.push_back(std::move(item));
        return true;
      }
      deliver = std::exchange(waiter_, nullptr);
    }
    deliver(std::move(item), absl::OkStatus());
    return true;
  }

  // Ends the stream with `status` once the queued items have been written.
  // Later pushes are refused.
  void Close(absl::Status status = absl::OkStatus()) {
    typename StreamSource<T>::Deliver deliver;
    {
      absl::MutexLock lock(&mu_);
      if (closed_) {
        return;
      }
      closed_ = true;
      end_ = status;
      deliver = std::exchange(waiter_, nullptr);
    }
    if (deliver) {
      deliver(std::nullopt, std::move(status));
    }
  }

  bool closed() const {
    absl::MutexLock lock(&mu_);
    return closed_;
  }

  bool HasItems() const {
    absl::MutexLock lock(&mu_);
    return !items_.empty();
  }

  void Next(typename StreamSource<T>::Deliver deliver) {
    std::optional<T> item;
    absl::Status end;
    {
      absl::MutexLock lock(&mu_);
      if (!items_.empty()) {
        item = std::move(items_.front());
        items_.pop_front();
      } else if (!closed_) {
        waiter_ = std::move(deliver);
        return;
      } else {
        end = end_;
      }
    }
    deliver(std::move(item), std::move(end));
  }

 private:
  const size_t capacity_;
  mutable absl::Mutex mu_;
  std::deque<T> items_ ABSL_GUARDED_BY(mu_);
  typename StreamSource<T>::Deliver waiter_ ABSL_GUARDED_BY(mu_);
  bool closed_ ABSL_GUARDED_BY(mu_) = false;
  absl::Status end_ ABSL_GUARDED_BY(mu_);
};

// A stream source over a shared StreamQueue. `on_end` runs once when the
// stream is gone (to unsubscribe the producer).
template <typename T>
class QueueSource final : public StreamSource<T> {
 public:
  QueueSource(std::shared_ptr<StreamQueue<T>> queue, std::function<void()> on_end = nullptr,
              absl::Status write_failed = absl::AbortedError("Cannot send to the stream"))
      : queue_(std::move(queue)), on_end_(std::move(on_end)), write_failed_(std::move(write_failed)) {}
  ~QueueSource() override {
    if (on_end_) {
      on_end_();
    }
  }

  void Next(typename StreamSource<T>::Deliver deliver) override { queue_->Next(std::move(deliver)); }
  void Cancel() override { queue_->Close(absl::CancelledError("The stream was cancelled")); }
  absl::Status WriteFailed() override { return write_failed_; }
  bool HasMore() override { return queue_->HasItems(); }

 private:
  std::shared_ptr<StreamQueue<T>> queue_;
  std::function<void()> on_end_;
  absl::Status write_failed_;
};

}  // namespace gateway::service::common

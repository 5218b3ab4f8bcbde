#pragma once

// Queue<T>: a channel between tasks, threads and event-loop callbacks.
//
//   - Capacity 0 is a hand-over: a send completes only when a receiver takes
//     the item. Capacity N buffers up to N items; the buffer grows on demand
//     and is never allocated ahead (capacities may come from clients).
//   - TrySend never waits; Send blocks a thread; AsyncSend parks the item and
//     reports later, for event-loop code that must not block.
//   - Receive / ReceiveFor block a thread; TryReceive never waits;
//     AsyncReceive parks a callback that CancelReceive can withdraw.
//   - Close is idempotent and wakes everyone: parked and blocked senders fail,
//     receivers still get the buffered items and then learn that the queue is
//     closed. A send to a closed queue fails at once.
//
// Callbacks of AsyncSend / AsyncReceive run without the queue's lock, on the
// thread whose call completed them (possibly inside the registering call);
// event-loop users post them to their own executor when that matters.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "util/queue/fifo.h"

namespace util::queue {

enum class RecvStatus { kItem, kTimeout, kClosed };

template <typename T>
class Queue {
 public:
  using SendCallback = std::function<void(bool accepted)>;
  using RecvCallback = std::function<void(std::optional<T> item)>;  // nullopt: closed
  using Token = uint64_t;  // 0 never names a parked receiver

  explicit Queue(size_t capacity) : capacity_(capacity) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  size_t Capacity() const { return capacity_; }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return buffer_.size();
  }

  bool IsClosed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  // Accepts the item when a receiver waits or the buffer has room.
  bool TrySend(T item) {
    Completions done;
    bool ok;
    {
      std::lock_guard lock(mu_);
      ok = !closed_ && DeliverLocked(item, done);
    }
    done.Run();
    return ok;
  }

  // Blocks until a receiver or the buffer takes the item (true) or the queue
  // is closed (false).
  bool Send(T item) {
    Completions done;
    std::unique_lock lock(mu_);
    if (closed_) {
      return false;
    }
    if (DeliverLocked(item, done)) {
      lock.unlock();
      done.Run();
      return true;
    }
    auto sender = std::make_shared<Sender>(std::move(item));
    senders_.push_back(sender);
    cv_.wait(lock, [&] { return sender->finished; });
    return sender->accepted;
  }

  // Like Send for code that must not block: `done` is called once, with true
  // when the item was taken, false when the queue was (or got) closed.
  void AsyncSend(T item, SendCallback done) {
    Completions completions;
    {
      std::lock_guard lock(mu_);
      if (closed_) {
        completions.sends.emplace_back(std::move(done), false);
      } else if (DeliverLocked(item, completions)) {
        completions.sends.emplace_back(std::move(done), true);
      } else {
        auto sender = std::make_shared<Sender>(std::move(item));
        sender->callback = std::move(done);
        senders_.push_back(std::move(sender));
      }
    }
    completions.Run();
  }

  std::optional<T> TryReceive() {
    Completions done;
    std::optional<T> item;
    {
      std::lock_guard lock(mu_);
      item = TakeLocked(done);
    }
    done.Run();
    return item;
  }

  // Blocks until an item arrives; nullopt once the queue is closed and empty.
  std::optional<T> Receive() { return ReceiveUntil(std::nullopt).second; }

  // Waits at most `timeout` for an item; the item is set exactly with kItem.
  std::pair<RecvStatus, std::optional<T>> ReceiveFor(std::chrono::nanoseconds timeout) {
    return ReceiveUntil(std::chrono::steady_clock::now() + timeout);
  }

  // Calls `callback` once with the next item, or with nullopt when the queue
  // is closed. Returns a token for CancelReceive, or 0 when the callback has
  // already run.
  Token AsyncReceive(RecvCallback callback) {
    Completions done;
    std::optional<T> item;
    Token token = 0;
    bool closed = false;
    {
      std::lock_guard lock(mu_);
      item = TakeLocked(done);
      if (!item) {
        if (closed_) {
          closed = true;
        } else {
          auto receiver = std::make_shared<Receiver>();
          receiver->token = token = ++last_token_;
          receiver->callback = std::move(callback);
          receivers_.push_back(std::move(receiver));
        }
      }
    }
    done.Run();
    if (item || closed) {
      callback(std::move(item));
    }
    return token;
  }

  // Withdraws a parked AsyncReceive. True when it was withdrawn before it got
  // anything (its callback will never run); false when it has completed.
  bool CancelReceive(Token token) {
    std::lock_guard lock(mu_);
    for (auto it = receivers_.begin(); it != receivers_.end(); ++it) {
      if ((*it)->token == token) {
        receivers_.erase(it);
        return true;
      }
    }
    return false;
  }

  void Close() {
    Completions done;
    {
      std::lock_guard lock(mu_);
      if (closed_) {
        return;
      }
      closed_ = true;
      for (auto& s : senders_) {
        FinishSenderLocked(*s, false, done);
      }
      senders_.clear();
      for (auto& r : receivers_) {
        FinishReceiverLocked(*r, std::nullopt, done);
      }
      receivers_.clear();
    }
    cv_.notify_all();
    done.Run();
  }

 private:
  struct Sender {
    explicit Sender(T v) : item(std::move(v)) {}
    T item;
    SendCallback callback;  // empty for a blocked thread
    bool finished = false;
    bool accepted = false;
  };
  struct Receiver {
    Token token = 0;
    RecvCallback callback;  // empty for a blocked thread
    std::optional<T> item;
    bool finished = false;
  };
  // Callbacks collected under the lock and run after it is released.
  // Room for one of each inside: a hand-over completes one of each.
  struct Completions {
    absl::InlinedVector<std::pair<SendCallback, bool>, 1> sends;
    absl::InlinedVector<std::pair<RecvCallback, std::optional<T>>, 1> receives;
    void Run() {
      for (auto& [cb, ok] : sends) {
        cb(ok);
      }
      for (auto& [cb, item] : receives) {
        cb(std::move(item));
      }
    }
  };

  void FinishSenderLocked(Sender& s, bool accepted, Completions& done) {
    s.finished = true;
    s.accepted = accepted;
    if (s.callback) {
      done.sends.emplace_back(std::move(s.callback), accepted);
    }
  }

  void FinishReceiverLocked(Receiver& r, std::optional<T> item, Completions& done) {
    r.finished = true;
    if (r.callback) {
      done.receives.emplace_back(std::move(r.callback), std::move(item));
    } else {
      r.item = std::move(item);
    }
  }

  // Hands `item` to a waiting receiver or buffers it; false when neither can.
  bool DeliverLocked(T& item, Completions& done) {
    if (!receivers_.empty()) {
      auto r = std::move(receivers_.front());
      receivers_.pop_front();
      FinishReceiverLocked(*r, std::move(item), done);
      cv_.notify_all();
      return true;
    }
    if (buffer_.size() < capacity_) {
      buffer_.push_back(std::move(item));
      return true;
    }
    return false;
  }

  std::optional<T> TakeLocked(Completions& done) {
    std::optional<T> item;
    if (!buffer_.empty()) {
      item = std::move(buffer_.front());
      buffer_.pop_front();
      if (!senders_.empty()) {  // room again: move the oldest parked item in
        auto s = std::move(senders_.front());
        senders_.pop_front();
        buffer_.push_back(std::move(s->item));
        FinishSenderLocked(*s, true, done);
        cv_.notify_all();
      }
    } else if (!senders_.empty()) {
      auto s = std::move(senders_.front());
      senders_.pop_front();
      item = std::move(s->item);
      FinishSenderLocked(*s, true, done);
      cv_.notify_all();
    }
    return item;
  }

  std::pair<RecvStatus, std::optional<T>> ReceiveUntil(
      std::optional<std::chrono::steady_clock::time_point> deadline) {
    Completions done;
    std::unique_lock lock(mu_);
    if (auto item = TakeLocked(done)) {
      lock.unlock();
      done.Run();
      return {RecvStatus::kItem, std::move(item)};
    }
    if (closed_) {
      return {RecvStatus::kClosed, std::nullopt};
    }
    auto receiver = std::make_shared<Receiver>();
    receiver->token = ++last_token_;
    receivers_.push_back(receiver);
    auto finished = [&] { return receiver->finished; };
    if (deadline) {
      if (!cv_.wait_until(lock, *deadline, finished)) {
        receivers_.remove(receiver);
        return {RecvStatus::kTimeout, std::nullopt};
      }
    } else {
      cv_.wait(lock, finished);
    }
    if (!receiver->item) {
      return {RecvStatus::kClosed, std::nullopt};
    }
    return {RecvStatus::kItem, std::move(receiver->item)};
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  Fifo<T> buffer_;
  Fifo<std::shared_ptr<Sender>> senders_;
  Fifo<std::shared_ptr<Receiver>> receivers_;
  Token last_token_ = 0;
  bool closed_ = false;
};

}  // namespace util::queue

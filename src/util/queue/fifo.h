#pragma once

// Fifo<T>: the first-in-first-out list under Queue. Unlike std::deque it
// allocates nothing until its first item: most queues are short-lived
// hand-overs (one per device request) that hold one waiter at most, and a
// deque costs two allocations and over half a kilobyte on construction.
// Items live in one vector; taken ones are skipped until they are half of
// it, then dropped in one move. A Fifo that empties gives a vector grown past
// kKeepBytes back: a stream's queue that took a burst of 100,000 events does
// not hold megabytes for the rest of the process.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace util::queue {

template <typename T>
class Fifo {
 public:
  using iterator = typename std::vector<T>::iterator;

  Fifo() = default;
  Fifo(Fifo&& other) noexcept : items_(std::move(other.items_)), head_(std::exchange(other.head_, 0)) {
    other.items_.clear();
  }
  Fifo& operator=(Fifo&& other) noexcept {
    items_ = std::move(other.items_);
    head_ = std::exchange(other.head_, 0);
    other.items_.clear();
    return *this;
  }

  bool empty() const { return head_ == items_.size(); }
  size_t size() const { return items_.size() - head_; }
  // The items it has room for without allocating.
  size_t capacity() const { return items_.capacity(); }
  T& front() { return items_[head_]; }
  iterator begin() { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
  iterator end() { return items_.end(); }

  void push_back(T item) { items_.push_back(std::move(item)); }

  // Drops the first item (after the caller has moved it out).
  void pop_front() {
    ++head_;
    if (head_ == items_.size()) {
      clear();
    } else if (head_ >= kCompactAfter && head_ * 2 >= items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  void erase(iterator it) { items_.erase(it); }
  // Removes every item equal to `value`.
  void remove(const T& value) { items_.erase(std::remove(begin(), end(), value), end()); }

  void clear() {
    if (items_.capacity() * sizeof(T) > kKeepBytes) {
      std::vector<T>().swap(items_);
    } else {
      items_.clear();
    }
    head_ = 0;
  }

  static constexpr size_t kKeepBytes = 16 * 1024;

 private:
  static constexpr size_t kCompactAfter = 16;
  std::vector<T> items_;
  size_t head_ = 0;
};

}  // namespace util::queue

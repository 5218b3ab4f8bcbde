#include "util/log/coalesce.h"

#include <chrono>

namespace util::log {

int64_t CoalescedWarning::Take(bool always) {
  if (unreported_.load(std::memory_order_relaxed) == 0) {
    return 0;
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t due = next_due_ns_.load(std::memory_order_relaxed);
  if (!always) {
    // Of the callers that find a line due, the one that moves the due time
    // writes it.
    if (now < due || !next_due_ns_.compare_exchange_strong(due, now + interval_ns_, std::memory_order_relaxed)) {
      return 0;
    }
  } else {
    next_due_ns_.store(now + interval_ns_, std::memory_order_relaxed);
  }
  // Occurrences counted since the load above are taken too: every one is
  // reported by exactly one line.
  return unreported_.exchange(0, std::memory_order_relaxed);
}

}  // namespace util::log

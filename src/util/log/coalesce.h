#pragma once

// A warning that a lasting fault would otherwise repeat for every item it
// touches: a full queue losing one item after another, a device sending the
// same faulty packet again and again. The first occurrence is logged at once,
// later ones at most once per interval (a second), each line carrying in the
// field "lost" how many occurred since the previous line when that is more
// than one. What was counted and not yet reported is taken when the fault is
// over: TakeDue on the next good item (once a line is due), TakeAll when the
// thing the count is kept for goes away (a subscriber leaving). The counts of
// all lines then add up to the occurrences.
//
// The owner chooses the key by where it keeps the object: one per subscriber
// queue, per connection, per process. Any thread may call any method; a line
// that is due goes to exactly one caller. Counting is an atomic add and a
// clock read, with no lock and no allocation; the caller builds the line only
// when one is due:
//
//   if (int64_t n = drops_.Note()) {
//     CoalescedWarning::With(util::log::WithDevID(id), n).Warningf("Cannot notify change: %s", V(change));
//   }

#include <atomic>
#include <cstdint>

#include "absl/time/time.h"
#include "util/log/log.h"

namespace util::log {

class CoalescedWarning {
 public:
  // The field that carries the count.
  static constexpr const char* kCountField = "lost";

  explicit CoalescedWarning(absl::Duration interval = absl::Seconds(1))
      : interval_ns_(absl::ToInt64Nanoseconds(interval)) {}
  CoalescedWarning(const CoalescedWarning&) = delete;
  CoalescedWarning& operator=(const CoalescedWarning&) = delete;

  // Counts one occurrence. When a line is due now: the occurrences it
  // reports (those since the previous line, this one included), and the
  // next line is due one interval later. Otherwise 0: write nothing.
  int64_t Note() {
    unreported_.fetch_add(1, std::memory_order_relaxed);
    return Take(false);
  }
  // Counts nothing: the occurrences not yet reported when a line is due now,
  // otherwise 0. One load when there are none.
  int64_t TakeDue() { return Take(false); }
  // The occurrences not yet reported, due or not (0 when none).
  int64_t TakeAll() { return Take(true); }

  // `entry` with the count field when `count` is more than one.
  static Entry With(Entry entry, int64_t count) {
    return count > 1 ? entry.WithField(kCountField, count) : entry;
  }

 private:
  int64_t Take(bool always);

  const int64_t interval_ns_;
  std::atomic<int64_t> unreported_{0};
  // Steady-clock nanoseconds from which the next line may be written.
  std::atomic<int64_t> next_due_ns_{0};
};

}  // namespace util::log

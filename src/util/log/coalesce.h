#pragma once

// A warning that a lasting fault would otherwise repeat for every item it
// touches: a full queue losing one item after another, a device sending the
// same faulty packet again and again. The first occurrence is written at
// once, later ones at most once per interval (a second): each line carries
// in the field "lost" how many occurred since the previous line when that is
// more than one, and names the latest of them. What a burst leaves unreported
// is written about one interval after its previous line, whether or not
// another occurrence comes: one process-wide thread, started with the first
// count left waiting, wakes when such a count is due and sleeps while there
// is none. Flush writes the rest at once (the fault is over: a subscriber
// leaving); destroying a warning flushes it. The counts of all lines add up
// to the occurrences.
//
// The warning knows how to write its line: the owner gives it a writer that
// turns the latest occurrence's detail (a header, an event, a device ID) and
// the count into the line, so the same line comes from whichever thread
// writes it. A writer runs on any thread, the flushing one included, until
// the warning's destructor returns: it may use only what outlives the warning
// and is safe to read from any thread, and must take no lock held around a
// call of this class (or around the warning's destruction).
//
// The owner chooses the key by where it keeps the object: one per subscriber
// queue, per connection. CoalescedWarningPerKey keeps one per key (a device,
// a connection) for a warning that a process-wide object writes for many
// devices, so that one device's flood never hides another device's first
// line.
//
// Note is an atomic add, a clock read and a copy of the detail, with no lock
// and no allocation; the occurrence that leaves the first count waiting
// takes the flushing thread's lock once. Any thread may call any method.
//
//   CoalescedWarning<StatusChange> lost_{[](const StatusChange& last, int64_t n) {
//     WithCount(WithDevID(last.DeviceID), n).Warningf("Cannot notify change: %s", V(last));
//   }};
//   lost_.Note(change);

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "util/log/log.h"

namespace util::log {

// The field that carries the count.
inline constexpr const char* kCountField = "lost";

// `entry` with the count field when `count` is more than one.
inline Entry WithCount(Entry entry, int64_t count) {
  return count > 1 ? entry.WithField(kCountField, count) : entry;
}

// The detail of a warning whose line needs nothing but the count (and key).
struct NoDetail {};

// The writer of a warning per device ID about errors a device causes: the
// latest error, at error level.
void WriteDeviceError(uint64_t device_id, const absl::Status& last, int64_t count);

namespace internal {

// The counting and timing of a coalesced warning, and its place among those
// the flushing thread watches; the line is the subclass's.
class Coalescer {
 public:
  Coalescer(const Coalescer&) = delete;
  Coalescer& operator=(const Coalescer&) = delete;

  // Writes the line for the occurrences not yet reported, due or not.
  void Flush() {
    if (int64_t n = Take(true)) {
      WriteLine(n);
    }
  }
  // Holds no count and would write its next occurrence at once (`now_ns` in
  // steady-clock nanoseconds): a new warning would behave the same.
  bool IsIdle(int64_t now_ns) const {
    return unreported_.load() == 0 && now_ns >= next_due_ns_.load(std::memory_order_relaxed);
  }

 protected:
  explicit Coalescer(absl::Duration interval) : interval_ns_(absl::ToInt64Nanoseconds(interval)) {}
  virtual ~Coalescer() = default;

  // Counts one occurrence; writes the line when one is due now, otherwise
  // leaves the count to a later line.
  void Count() {
    unreported_.fetch_add(1);
    if (int64_t n = Take(false)) {
      WriteLine(n);
    } else if (!armed_.load()) {
      Arm();
    }
  }
  // The subclass's destructor calls this first: the flushing thread lets go
  // (waiting for a line it is writing), then what is left is written.
  void Retire();

  virtual void WriteLine(int64_t count) = 0;

 private:
  friend class Flusher;

  // The occurrences not yet reported when a line is due now (or, with
  // `always`, in any case); the next line is then due one interval later.
  int64_t Take(bool always);
  // Hands the warning to the flushing thread.
  void Arm();

  const int64_t interval_ns_;
  std::atomic<int64_t> unreported_{0};
  // Steady-clock nanoseconds from which the next line may be written.
  std::atomic<int64_t> next_due_ns_{0};
  // Whether the flushing thread watches it; changed under that thread's lock.
  std::atomic<bool> armed_{false};
  // Whether it ever did: the destructor then makes it let go.
  std::atomic<bool> ever_armed_{false};
};

// Steady-clock nanoseconds.
int64_t SteadyNowNs();
// Lets other threads run while a detail is being copied.
void Pause();

}  // namespace internal

template <typename Detail>
class CoalescedWarning final : public internal::Coalescer {
 public:
  // Writes one line for `count` occurrences, `last` the latest kept.
  using Writer = std::function<void(const Detail& last, int64_t count)>;

  explicit CoalescedWarning(Writer write, absl::Duration interval = absl::Seconds(1))
      : Coalescer(interval), write_(std::move(write)) {}
  ~CoalescedWarning() override { Retire(); }

  // Counts one occurrence and keeps `detail` for the line. Occurrences at the
  // same instant on several threads: the line names one of them.
  void Note(const Detail& detail) {
    if (!detail_busy_.test_and_set(std::memory_order_acquire)) {
      last_ = detail;
      detail_busy_.clear(std::memory_order_release);
    }
    Count();
  }

 private:
  void WriteLine(int64_t count) override {
    // Held by a Note only for a copy: never for long.
    while (detail_busy_.test_and_set(std::memory_order_acquire)) {
      internal::Pause();
    }
    const Detail last = last_;
    detail_busy_.clear(std::memory_order_release);
    write_(last, count);
  }

  const Writer write_;
  std::atomic_flag detail_busy_;
  Detail last_;
};

// A coalesced warning per key (a device ID, a connection), for an object that
// stands for many devices. At most `max_keys` keys have a warning of their
// own: one whose line was written an interval ago and that has counted
// nothing since gives its place up; past that, the keys without a place share
// one more warning, whose line names the latest of them. Note takes a shared
// lock to find the key's warning, and the exclusive one to add a key; no line
// is written and no warning is destroyed while either is held, so a writer
// that takes its time holds no other key back.
template <typename Detail>
class CoalescedWarningPerKey {
 public:
  using Writer = std::function<void(uint64_t key, const Detail& last, int64_t count)>;
  static constexpr size_t kDefaultMaxKeys = 256;

  explicit CoalescedWarningPerKey(Writer write, absl::Duration interval = absl::Seconds(1),
                                  size_t max_keys = kDefaultMaxKeys)
      : write_(std::move(write)), interval_(interval), max_keys_(max_keys) {}
  CoalescedWarningPerKey(const CoalescedWarningPerKey&) = delete;
  CoalescedWarningPerKey& operator=(const CoalescedWarningPerKey&) = delete;

  void Note(uint64_t key, const Detail& detail) {
    // A warning that gives its place up while an occurrence is noted on it
    // lives on until that Note returns; its destructor writes what it holds.
    std::shared_ptr<Warning> warning = Find(key);
    std::vector<std::shared_ptr<Warning>> released;
    if (warning == nullptr) {
      absl::MutexLock lock(&mu_);
      warning = PlaceLocked(key, released);
    }
    (warning != nullptr ? *warning : overflow_).Note({key, detail});
  }
  // Writes every key's line for what is not yet reported.
  void Flush() {
    std::vector<std::shared_ptr<Warning>> warnings;
    {
      absl::ReaderMutexLock lock(&mu_);
      for (const auto& [key, warning] : warnings_) {
        warnings.push_back(warning);
      }
    }
    for (const std::shared_ptr<Warning>& warning : warnings) {
      warning->Flush();
    }
    overflow_.Flush();
  }
  // The keys with a warning of their own now (tests).
  size_t Keys() {
    absl::ReaderMutexLock lock(&mu_);
    return warnings_.size();
  }

 private:
  struct Keyed {
    uint64_t key = 0;
    Detail detail{};
  };
  using Warning = CoalescedWarning<Keyed>;

  std::shared_ptr<Warning> Find(uint64_t key) {
    absl::ReaderMutexLock lock(&mu_);
    auto it = warnings_.find(key);
    return it != warnings_.end() ? it->second : nullptr;
  }

  // The key's warning, made when there is a place for it (null otherwise);
  // the idle warnings that gave their places up go to `released`.
  std::shared_ptr<Warning> PlaceLocked(uint64_t key, std::vector<std::shared_ptr<Warning>>& released)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (auto it = warnings_.find(key); it != warnings_.end()) {
      return it->second;
    }
    if (warnings_.size() >= max_keys_) {
      ReleaseIdleLocked(released);
      if (warnings_.size() >= max_keys_) {
        return nullptr;
      }
    }
    auto warning = std::make_shared<Warning>(Line(), interval_);
    warnings_.emplace(key, warning);
    return warning;
  }

  // Hands over the warnings that would write their next occurrence at once
  // and hold no count: a new one behaves the same. At most once an interval,
  // so that keys beyond the bound do not each scan the table.
  void ReleaseIdleLocked(std::vector<std::shared_ptr<Warning>>& released) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    const int64_t now = internal::SteadyNowNs();
    if (now < next_release_ns_) {
      return;
    }
    next_release_ns_ = now + absl::ToInt64Nanoseconds(interval_);
    for (auto it = warnings_.begin(); it != warnings_.end();) {
      if (it->second->IsIdle(now)) {
        released.push_back(std::move(it->second));
        warnings_.erase(it++);
      } else {
        ++it;
      }
    }
  }

  typename Warning::Writer Line() {
    return [this](const Keyed& last, int64_t count) { write_(last.key, last.detail, count); };
  }

  const Writer write_;
  const absl::Duration interval_;
  const size_t max_keys_;
  absl::Mutex mu_;
  absl::flat_hash_map<uint64_t, std::shared_ptr<Warning>> warnings_ ABSL_GUARDED_BY(mu_);
  int64_t next_release_ns_ ABSL_GUARDED_BY(mu_) = 0;
  Warning overflow_{Line(), interval_};
};

}  // namespace util::log

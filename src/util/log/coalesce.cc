#include "util/log/coalesce.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "absl/container/flat_hash_set.h"

namespace util::log {

void WriteDeviceError(uint64_t device_id, const absl::Status& last, int64_t count) {
  WithCount(WithDevID(static_cast<uint32_t>(device_id)), count).Errorf("%s", fmt::V(last));
}

namespace internal {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Pause() { std::this_thread::yield(); }

// The thread that writes what bursts leave waiting: it watches the warnings
// that hold a count and writes each one's line once it is due. Never
// destroyed, so that warnings of static objects can still retire at exit.
class Flusher {
 public:
  static Flusher& Get() {
    static Flusher* const flusher = new Flusher();
    return *flusher;
  }

  void Arm(Coalescer* c) {
    absl::MutexLock lock(&mu_);
    if (c->armed_.load()) {
      return;
    }
    c->armed_.store(true);
    c->ever_armed_.store(true, std::memory_order_relaxed);
    armed_.insert(c);
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    wake_.Signal();
  }

  void Retire(Coalescer* c) {
    absl::MutexLock lock(&mu_);
    while (flushing_ == c) {
      flushed_.Wait(&mu_);
    }
    armed_.erase(c);
    c->armed_.store(false);
  }

 private:
  void Run() {
    absl::MutexLock lock(&mu_);
    for (;;) {
      while (armed_.empty()) {
        wake_.Wait(&mu_);
      }
      const int64_t now = SteadyNowNs();
      int64_t wake_at = std::numeric_limits<int64_t>::max();
      std::vector<Coalescer*> due;
      for (auto it = armed_.begin(); it != armed_.end();) {
        Coalescer* c = *it;
        if (Release(c)) {
          armed_.erase(it++);
          continue;
        }
        const int64_t due_at = c->next_due_ns_.load(std::memory_order_relaxed);
        if (due_at <= now) {
          due.push_back(c);
        } else {
          wake_at = std::min(wake_at, due_at);
        }
        ++it;
      }
      for (Coalescer* c : due) {
        if (!armed_.contains(c)) {
          continue;  // retired while an earlier line was written
        }
        // Written outside the lock, so that a Note that arms a warning never
        // waits behind a line; a warning retiring now waits for this one.
        flushing_ = c;
        mu_.Unlock();
        if (int64_t n = c->Take(false)) {
          c->WriteLine(n);
        }
        mu_.Lock();
        flushing_ = nullptr;
        flushed_.SignalAll();
      }
      if (due.empty() && !armed_.empty()) {
        wake_.WaitWithTimeout(&mu_, absl::Nanoseconds(wake_at - now));
      }
    }
  }

  // Whether `c` holds no count and can leave the watch. A Note that counts
  // meanwhile either is seen here or sees the warning unwatched and arms it
  // again (both sides' accesses are sequentially consistent).
  bool Release(Coalescer* c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (c->unreported_.load() != 0) {
      return false;
    }
    c->armed_.store(false);
    if (c->unreported_.load() == 0) {
      return true;
    }
    c->armed_.store(true);
    return false;
  }

  absl::Mutex mu_;
  absl::CondVar wake_;
  absl::CondVar flushed_;
  bool started_ ABSL_GUARDED_BY(mu_) = false;
  absl::flat_hash_set<Coalescer*> armed_ ABSL_GUARDED_BY(mu_);
  // The warning whose line is being written outside the lock.
  Coalescer* flushing_ ABSL_GUARDED_BY(mu_) = nullptr;
};

void Coalescer::Arm() { Flusher::Get().Arm(this); }

void Coalescer::Retire() {
  // The flushing thread touches only warnings it was given, and the last
  // Note, which may have given it, happened before the destruction.
  if (ever_armed_.load(std::memory_order_relaxed)) {
    Flusher::Get().Retire(this);
  }
  Flush();
}

int64_t Coalescer::Take(bool always) {
  if (unreported_.load(std::memory_order_relaxed) == 0) {
    return 0;
  }
  const int64_t now = SteadyNowNs();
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
  return unreported_.exchange(0);
}

}  // namespace internal
}  // namespace util::log

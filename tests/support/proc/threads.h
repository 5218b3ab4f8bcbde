#pragma once

// The number of threads of this process, as the kernel counts them: a test
// that starts the gateway in-process sees the threads a call pins there.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/proc/proc_status.h"

namespace test_support {

// The "Threads:" line of /proc/self/status (or of /proc/<pid>/status); -1
// when it cannot be read.
inline int ThreadCount(int pid = 0) { return static_cast<int>(ProcStatusNumber(pid, "Threads:")); }

// The most threads this process had at once while it lived, sampled every
// millisecond on a thread of its own (not counted): a burst of threads that
// come and go between two looks of a test is still seen.
class ThreadPeak {
 public:
  ThreadPeak()
      : peak_(ThreadCount()), sampler_([this] {
          while (!stop_.load()) {
            const int now = ThreadCount() - 1;
            peak_.store(std::max(peak_.load(), now));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~ThreadPeak() {
    stop_.store(true);
    sampler_.join();
  }
  ThreadPeak(const ThreadPeak&) = delete;
  ThreadPeak& operator=(const ThreadPeak&) = delete;

  int peak() const { return peak_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> peak_;
  std::thread sampler_;
};

}  // namespace test_support

#pragma once

// WorkerPool: threads for blocking work handed over by code that must not
// block (gRPC completion threads, event loops).
//
// Threads start on demand, up to `max_threads`, and end after `idle` without
// work, so an idle pool holds none. Work beyond what the threads can take
// waits in order; callers that must bound it count their own work in flight
// (the master link stops reading commands at the pool's size).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace util::queue {

class WorkerPool {
 public:
  // `name` names the threads (thread_name.h).
  explicit WorkerPool(size_t max_threads, std::chrono::milliseconds idle = std::chrono::seconds(60),
                      const char* name = "worker");
  // Waits for every queued task to run and every thread to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t max_threads() const { return max_threads_; }
  // How long a thread stays without work before it ends.
  std::chrono::milliseconds idle() const { return idle_; }

  // Runs `task` on a pool thread: an idle one, a new one while there are
  // fewer than max_threads, or the next to finish its work. Any thread.
  void Run(std::function<void()> task);

  // Threads alive now (busy or idle).
  size_t threads() const;

 private:
  void Work();

  const size_t max_threads_;
  const std::chrono::milliseconds idle_;
  const char* const name_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> tasks_;
  size_t threads_ = 0;
  size_t idle_threads_ = 0;
  bool stopping_ = false;
};

}  // namespace util::queue

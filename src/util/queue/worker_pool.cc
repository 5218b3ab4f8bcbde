/*
 * Runs queued tasks on detached threads that are started on demand and end after idling; all
 * shared state sits under one mutex, and the destructor waits on the count of live threads.
 */
#include "util/queue/worker_pool.h"

#include <thread>
#include <utility>

#include "util/mem/calls.h"
#include "util/queue/thread_name.h"

namespace util::queue {

WorkerPool::WorkerPool(size_t max_threads, std::chrono::milliseconds idle, const char* name)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_(idle), name_(name) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::Run(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
  // An idle thread exists for each queued task, so waking one is enough and no thread is started.
  if (idle_threads_ >= tasks_.size()) {
    wake_.notify_one();
    return;
  }
  if (threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { Work(); }).detach();
    return;
  }
  wake_.notify_one();
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void WorkerPool::Work() {
  NameThisThread(name_);
  std::unique_lock lock(mu_);
  for (;;) {
    if (tasks_.empty()) {
      if (stopping_) {
        break;
      }
      ++idle_threads_;
      const bool woken = wake_.wait_for(lock, idle_, [this] { return !tasks_.empty() || stopping_; });
      --idle_threads_;
      if (!woken) {
        break;
      }
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what the task holds goes before the pool is told it is done
    lock.lock();
  }
  // The last thread to end releases the destructor's wait.
  if (--threads_ == 0) {
    ended_.notify_all();
  }
  util::mem::NoteThreadEnded();
}

}  // namespace util::queue

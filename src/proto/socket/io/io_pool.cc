#include "proto/socket/io/io_pool.h"

#include <csignal>

#include <algorithm>

namespace proto::socket::io {
namespace {
thread_local bool in_io_thread = false;
}  // namespace

// The hint tells the context that one thread runs it: it then never wakes
// another thread to take over its reactor. Posts from other threads remain
// safe (the context keeps its locks).
IoPool::Worker::Worker() : context(1), work(asio::make_work_guard(context)) {}

IoPool::IoPool(int threads) {
  std::signal(SIGPIPE, SIG_IGN);
  threads = std::max(threads, 1);
  workers_.reserve(threads);
  for (int i = 0; i < threads; ++i) {
    workers_.push_back(std::make_unique<Worker>());
  }
  for (auto& w : workers_) {
    w->thread = std::thread([ctx = &w->context] {
      in_io_thread = true;
      ctx->run();
    });
  }
}

IoPool::~IoPool() {
  for (auto& w : workers_) {
    w->work.reset();
    w->context.stop();
  }
  for (auto& w : workers_) {
    w->thread.join();
  }
  for (auto& w : workers_) {
    w->context.shutdown();
  }
}

asio::io_context& IoPool::context() {
  return workers_[next_.fetch_add(1, std::memory_order_relaxed) % workers_.size()]->context;
}

bool InIoThread() { return in_io_thread; }

IoPool& GetIoPool() {
  static IoPool* pool = new IoPool(std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4));
  return *pool;
}

}  // namespace proto::socket::io

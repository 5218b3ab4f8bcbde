#include "proto/socket/io/io_pool.h"

#include <csignal>

#include <algorithm>

namespace proto::socket::io {
namespace {
thread_local bool in_io_thread = false;
}  // namespace

IoPool::IoPool(int threads) : work_(asio::make_work_guard(context_)) {
  std::signal(SIGPIPE, SIG_IGN);
  threads = std::max(threads, 1);
  threads_.reserve(threads);
  for (int i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      in_io_thread = true;
      context_.run();
    });
  }
}

IoPool::~IoPool() {
  work_.reset();
  context_.stop();
  for (auto& t : threads_) {
    t.join();
  }
}

bool IoPool::InIoThread() { return in_io_thread; }

IoPool& GetIoPool() {
  static IoPool* pool = new IoPool(std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4));
  return *pool;
}

}  // namespace proto::socket::io

#pragma once

// The event loop of all device I/O: one asio::io_context run by a small pool
// of threads. Each connection serialises its socket work on a strand of this
// context; nothing that runs on it may block (no waiting for a device reply,
// no blocking queue operations).

#include <memory>
#include <thread>
#include <vector>

#include "asio/io_context.hpp"
#include "asio/executor_work_guard.hpp"

namespace proto::socket::io {

class IoPool {
 public:
  // Starts `threads` threads (at least 1) running the context. Ignores
  // SIGPIPE for the process: a write to a peer that has gone must end in an
  // error, never end the process.
  explicit IoPool(int threads);
  ~IoPool();  // stops the context and joins the threads
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  asio::io_context& context() { return context_; }
  int threads() const { return static_cast<int>(threads_.size()); }

  // True on a thread of any IoPool: code that would block there must not run.
  static bool InIoThread();

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// The process-wide pool, started on first use with between 2 and 4 threads.
IoPool& GetIoPool();

}  // namespace proto::socket::io

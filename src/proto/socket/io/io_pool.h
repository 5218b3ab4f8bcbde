#pragma once

// The event loops of all device I/O: a small pool of threads, each running an
// asio::io_context of its own. A connection lives on the context its socket
// was made on, so all of its work (reads, writes, timers, its strand) runs on
// that one thread; connections are spread over the contexts in turn. One
// thread per context keeps a reply on the thread that read it: no hand-over
// of the reactor between threads and no lock contention inside the loop.
// Nothing that runs on a context may block (no waiting for a device reply,
// no blocking queue operations).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "asio/executor_work_guard.hpp"
#include "asio/io_context.hpp"
#include "proto/socket/io/io_thread.h"

namespace proto::socket::io {

class IoPool {
 public:
  // Starts `threads` threads (at least 1), each running one context. Ignores
  // SIGPIPE for the process: a write to a peer that has gone must end in an
  // error, never end the process.
  explicit IoPool(int threads);
  ~IoPool();  // stops the contexts and joins the threads
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  // The context for a new socket, listener or timer: the pool's contexts in
  // turn. Any thread.
  asio::io_context& context();
  int threads() const { return static_cast<int>(workers_.size()); }

  // Runs `task` once on each of the pool's threads and waits until every
  // run has ended or `timeout` has passed (a run that has not started by
  // then still happens later); whether all ended in time. Not on an I/O
  // thread of this pool.
  bool RunOnEach(const std::function<void()>& task, std::chrono::milliseconds timeout);

 private:
  // A context whose handlers and I/O objects can be destroyed before the
  // context itself: a handler left on one context may own a connection of
  // another, so the pool first empties every context, then frees them.
  class Context : public asio::io_context {
   public:
    explicit Context(int concurrency_hint) : asio::io_context(concurrency_hint) {}
    using asio::io_context::shutdown;
  };
  struct Worker {
    Worker();
    Context context;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
  };

  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<size_t> next_{0};
};

// The process-wide pool, started on first use with between 2 and 4 threads.
IoPool& GetIoPool();

}  // namespace proto::socket::io

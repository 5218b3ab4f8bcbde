#include "proto/socket/io/io_pool.h"

#include <csignal>

#include <algorithm>
#include <memory>

#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "asio/post.hpp"
#include "asio/strand.hpp"
#include "util/queue/thread_name.h"

namespace proto::socket::io {
namespace {

thread_local bool in_io_thread = false;

// Asio's strand service hands each new strand one of 193 mutexes, made the
// first time a strand draws it and kept for the life of the context. Made
// while thousands of devices connect, they land one to a page among the
// connections' memory and keep about 3 MiB of pages from going back to the
// system after the connections have gone. Strands made and dropped here, at
// start, draw (all but by a rare chance) every one of them while the heap
// is still small: they lie together.
constexpr int kStrandsAtStart = 2048;

void MakeStrandMutexes(asio::io_context& context) {
  for (int i = 0; i < kStrandsAtStart; ++i) {
    asio::strand<asio::io_context::executor_type> strand(context.get_executor());
  }
}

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
    MakeStrandMutexes(workers_.back()->context);
  }
  for (auto& w : workers_) {
    w->thread = std::thread([ctx = &w->context] {
      util::queue::NameThisThread("device_io");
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

bool IoPool::RunOnEach(const std::function<void()>& task, std::chrono::milliseconds timeout) {
  struct Runs {
    absl::Mutex mu;
    size_t left ABSL_GUARDED_BY(mu);
  };
  auto runs = std::make_shared<Runs>();
  {
    absl::MutexLock lock(&runs->mu);
    runs->left = workers_.size();
  }
  for (auto& w : workers_) {
    asio::post(w->context, [task, runs] {
      task();
      absl::MutexLock lock(&runs->mu);
      --runs->left;
    });
  }
  absl::MutexLock lock(&runs->mu);
  auto all_ran = [&runs]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(runs->mu) { return runs->left == 0; };
  return runs->mu.AwaitWithTimeout(absl::Condition(&all_ran), absl::FromChrono(timeout));
}

bool InIoThread() { return in_io_thread; }

IoPool& GetIoPool() {
  static IoPool* pool = new IoPool(std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4));
  return *pool;
}

}  // namespace proto::socket::io

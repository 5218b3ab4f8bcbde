/*
 * Sets up a benchmark process: lock checking, allocator, idle trimming and descriptor limit. Also
 * offers /proc figures, environment sizes, order statistics and a closed-loop load driver.
 * PrepareDeviceBench builds on PrepareProcess, and RunLoops reports through Median.
 */
#include "support/bench/process.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "absl/synchronization/mutex.h"
#include "util/mem/allocator.h"
#include "util/mem/idle_trim.h"
#include "proto/config/config.h"
#include "util/log/log.h"
#include "support/proc/proc_status.h"

namespace test_support::bench {

void PrepareProcess() {
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  util::mem::ConfigureAllocator();  // as the gateway's entry does
  // As the serving gateway does, hands freed memory back when quiet.
  static util::mem::IdleTrimmer* trimmer = new util::mem::IdleTrimmer();
  (void)trimmer;
  RaiseDescriptorLimit();
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // The soft limit is raised only as far as the hard limit, which needs no privilege.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

size_t EnvOr(const char* name, size_t fallback) {
  const char* env = std::getenv(name);
  // A set value that is not a number gives 0, not the fallback.
  return env != nullptr ? static_cast<size_t>(std::atoll(env)) : fallback;
}

size_t StatusBytes(const char* key) {
  const int64_t kib = ProcStatusNumber(0, key);
  // KiB become bytes: 2,048 gives 2,097,152. A missing or non-positive figure gives 0.
  return kib > 0 ? static_cast<size_t>(kib) * 1024 : 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void PrepareDeviceBench() {
  PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  proto::config::SetTimeoutConfig(t);
}

proto::socket::io::IoPool& SimDevicePool() {
  // Created once and never destroyed, so its four threads outlive static destruction.
  static auto* pool = new proto::socket::io::IoPool(4);
  return *pool;
}

double Median(std::vector<double> v) {
  if (v.empty()) {
    return 0;
  }
  // Takes v by value and partly orders it, so the caller's vector keeps its order. With 4 values
  // the result is index 2, the upper median.
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) {
    return 0;
  }
  // Example: p 0.99 and 1,000 values give index 990, and p 1.0 is clamped to 999.
  const auto i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

LoopResult RunLoops(int threads, std::chrono::milliseconds run_for, const std::function<bool(int, uint64_t)>& call) {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> stop{false};
  // Each thread has its own latency list and error count, so the loop needs no lock; they are
  // merged after the join.
  std::vector<std::vector<double>> latencies(threads);
  std::vector<uint64_t> errors(threads, 0);
  std::vector<std::thread> pool;
  const auto t0 = Clock::now();
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // The relaxed stop only ends a thread after its current call returns, and that call is still
      // counted, so the run can outlast run_for.
      for (uint64_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
        const auto s = Clock::now();
        if (!call(t, k)) {
          ++errors[t];
        }
        latencies[t].push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
      }
    });
  }
  std::this_thread::sleep_for(run_for);
  stop = true;
  for (auto& th : pool) {
    th.join();
  }
  // Measured after the join, so calls finishing after the stop are in the rate too.
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  LoopResult r;
  for (int t = 0; t < threads; ++t) {
    r.us.insert(r.us.end(), latencies[t].begin(), latencies[t].end());
    r.errors += errors[t];
  }
  r.per_s = static_cast<double>(r.us.size()) / secs;
  r.p50_us = Median(r.us);
  return r;
}

}  // namespace test_support::bench

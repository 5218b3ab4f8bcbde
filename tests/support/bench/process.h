#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "proto/socket/io/io_pool.h"

namespace test_support::bench {

// Readies a benchmark process that holds thousands of sockets: raises the
// descriptor limit to its maximum and, as the gateway's main does, turns
// Abseil's run-time lock-order check off (a global lock on every mutex
// operation would measure the check, not the gateway), sets the allocator
// as the gateway does (util/mem/allocator.h) and, as the serving gateway
// does, starts the idle trimmer (util/mem/idle_trim.h).
void PrepareProcess();
// Raises the descriptor limit to its maximum (tests with thousands of sockets).
void RaiseDescriptorLimit();

// PrepareProcess, no logging, default time-outs and no keep-alives: the set-up
// of the benchmarks that drive simulated devices through the gateway.
void PrepareDeviceBench();

// The event loop of a benchmark's simulated devices: 4 threads, apart from the
// gateway's.
proto::socket::io::IoPool& SimDevicePool();

// A "VmRSS:" / "VmHWM:" figure of /proc/self/status, in bytes (0 when absent).
size_t StatusBytes(const char* key);

// The number in the environment variable `name`, else `fallback`.
size_t EnvOr(const char* name, size_t fallback);
// Resets the peak resident size (VmHWM) to the current one.
void ResetPeak();

// The median (the upper one of an even count); 0 for none.
double Median(std::vector<double> v);
// The value below which the fraction `p` of `v` lies (0.99: the 99th
// percentile); 0 for none.
double Percentile(std::vector<double> v, double p);

// Closed loops: `threads` threads each call `call(thread, k)` for k = 0, 1,
// ... until `run_for` has passed, one call in flight per thread.
struct LoopResult {
  std::vector<double> us;  // every call's latency in microseconds
  double per_s = 0;        // calls per second, all threads
  double p50_us = 0;
  uint64_t errors = 0;     // calls that returned false
};
LoopResult RunLoops(int threads, std::chrono::milliseconds run_for, const std::function<bool(int, uint64_t)>& call);

}  // namespace test_support::bench

#pragma once

#include <cstddef>
#include <vector>

#include "proto/socket/io/io_pool.h"

namespace test_support::bench {

// Readies a benchmark process that holds thousands of sockets: raises the
// descriptor limit to its maximum and, as the gateway's main does, turns
// Abseil's run-time lock-order check off (a global lock on every mutex
// operation would measure the check, not the gateway).
void PrepareProcess();

// PrepareProcess, no logging, default time-outs and no keep-alives: the set-up
// of the benchmarks that drive simulated devices through the gateway.
void PrepareDeviceBench();

// The event loop of a benchmark's simulated devices: 4 threads, apart from the
// gateway's.
proto::socket::io::IoPool& SimDevicePool();

// A "VmRSS:" / "VmHWM:" figure of /proc/self/status, in bytes (0 when absent).
size_t StatusBytes(const char* key);
// Resets the peak resident size (VmHWM) to the current one.
void ResetPeak();

// The median (the upper one of an even count); 0 for none.
double Median(std::vector<double> v);

}  // namespace test_support::bench

#pragma once

// The baseline and the memory figures of the upload benchmarks: the same
// bytes written to bare loopback sockets, and this process's resident size.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support::bench {

// PrepareProcess, no logging, no keep-alives and a ten-minute upload time-out
// (a whole upload shares the machine).
void PrepareUploadBench();

// The number in the environment variable `name`, else `fallback`.
size_t EnvOr(const char* name, size_t fallback);

// "VmRSS:" or "VmHWM:" of this process, in bytes.
size_t StatusBytes(const char* key);

// Resets the peak resident size (VmHWM) to the current one.
void ResetPeak();

// Seconds to write `bytes` (cycling through `content`) to each of `n` bare
// loopback sockets, by `writers` threads in pieces of `piece` bytes, read by
// `readers` threads.
double BareUploadSeconds(size_t n, const std::vector<uint8_t>& content, size_t bytes, int writers, int readers,
                         size_t piece);

}  // namespace test_support::bench

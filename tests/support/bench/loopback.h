#pragma once

// Bare loopback sockets for the baselines of the benchmarks: the cost of the
// system calls and the kernel's loopback without any protocol.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace test_support::bench {

// `n` connected TCP pairs on 127.0.0.1 (TCP_NODELAY). The far ends are
// non-blocking; the near ends too unless `blocking_near`. Fewer pairs (-1
// entries) when the system refuses more. Closes every socket on destruction.
struct LoopbackPairs {
  LoopbackPairs(int n, bool blocking_near);
  ~LoopbackPairs();
  LoopbackPairs(const LoopbackPairs&) = delete;
  LoopbackPairs& operator=(const LoopbackPairs&) = delete;

  std::vector<int> near, far;
};

// An epoll set (level-triggered input) over the share of `fds` that thread
// `t` of `threads` serves (i ≡ t mod threads); each event's data.u32 is the
// index i. The caller closes it.
int EpollShare(const std::vector<int>& fds, int t, int threads);

// The bare baseline of a payload sent to many devices: `bytes` to each of `n`
// loopback sockets (the bytes of `source` over and over, in writes of at most
// `piece` bytes) by `writers` threads, read at the far ends by `readers`
// threads. Seconds from the start until every byte has been read.
double BareWriteSeconds(size_t n, std::span<const uint8_t> source, size_t bytes, size_t piece, int writers,
                        int readers);

}  // namespace test_support::bench

#pragma once

// Bare loopback sockets for the baselines of the benchmarks: the cost of the
// system calls and the kernel's loopback without any protocol.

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

}  // namespace test_support::bench

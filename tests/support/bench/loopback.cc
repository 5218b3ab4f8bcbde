/*
 * Makes bare loopback TCP pairs and splits their sockets among epoll threads to time raw
 * transfers. LoopbackPairs connects and accepts one pair at a time through a single listener, so
 * near[i] and far[i] are always the two ends of pair i. EpollShare gives thread t every threads-th
 * descriptor, with the index in each event. BareWriteSeconds uses it for its reader threads, while
 * its writer threads split the near ends the same way.
 */
#include "support/bench/loopback.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace test_support::bench {

LoopbackPairs::LoopbackPairs(int n, bool blocking_near) : near(n, -1), far(n, -1) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed port lets the kernel choose one, and getsockname writes it back into addr for the
  // connects below.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 4096) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener);
    // On failure every entry stays -1.
    return;
  }
  const int one = 1;
  for (int i = 0; i < n; ++i) {
    near[i] = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(near[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      // The refused near socket stays in near[i] and is closed at destruction, but far[i] and
      // every later entry stay -1.
      break;
    }
    // Accepting right after each connect keeps the backlog at a single pending connection and
    // pairs the indices up.
    far[i] = ::accept(listener, nullptr, nullptr);
    for (int fd : {near[i], far[i]}) {
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ::fcntl(far[i], F_SETFL, O_NONBLOCK);
    if (!blocking_near) {
      ::fcntl(near[i], F_SETFL, O_NONBLOCK);
    }
  }
  ::close(listener);
}

LoopbackPairs::~LoopbackPairs() {
  for (const std::vector<int>* fds : {&near, &far}) {
    for (int fd : *fds) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
}

int EpollShare(const std::vector<int>& fds, int t, int threads) {
  const int ep = ::epoll_create1(0);
  // Example: with threads 3 and t 1 the set holds indices 1, 4, 7 and so on.
  for (size_t i = static_cast<size_t>(t); i < fds.size(); i += static_cast<size_t>(threads)) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u32 = static_cast<uint32_t>(i);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &e);
  }
  return ep;
}

}  // namespace test_support::bench

namespace test_support::bench {

double BareWriteSeconds(size_t n, std::span<const uint8_t> source, size_t bytes, size_t piece, int writers,
                        int readers) {
  LoopbackPairs pairs(static_cast<int>(n), false);
  std::atomic<size_t> received{0};
  const size_t total = bytes * n;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < readers; ++t) {
    threads.emplace_back([&, t] {
      const int ep = EpollShare(pairs.far, t, readers);
      std::vector<uint8_t> scratch(256 * 1024);
      epoll_event events[64];
      // The 100 ms wait timeout lets a reader notice that the other readers have finished the
      // total. A read returning 0 or -1 (EAGAIN) adds nothing.
      while (received.load() < total) {
        const int k = epoll_wait(ep, events, 64, 100);
        for (int i = 0; i < k; ++i) {
          const ssize_t r = read(pairs.far[events[i].data.u32], scratch.data(), scratch.size());
          if (r > 0) {
            // The total is shared, so a reader stops on bytes any reader received.
            received += static_cast<size_t>(r);
          }
        }
      }
      close(ep);
    });
  }
  for (int t = 0; t < writers; ++t) {
    threads.emplace_back([&, t] {
      const int ep = epoll_create1(0);
      std::vector<size_t> sent(n, 0);
      size_t open = 0;
      // Writers split the near ends round-robin, as EpollShare does for readers.
      for (size_t i = t; i < n; i += writers) {
        epoll_event ev{.events = EPOLLOUT, .data = {.u32 = static_cast<uint32_t>(i)}};
        epoll_ctl(ep, EPOLL_CTL_ADD, pairs.near[i], &ev);
        ++open;
      }
      epoll_event events[64];
      while (open > 0) {
        const int k = epoll_wait(ep, events, 64, 100);
        for (int e = 0; e < k; ++e) {
          const uint32_t i = events[e].data.u32;
          // Example: a 1,000-byte source, a piece of 4,096, bytes 2,500 and 1,800 sent give at 800
          // and len min(700, 200, 4096) = 200.
          const size_t at = sent[i] % source.size();
          const size_t len = std::min({bytes - sent[i], source.size() - at, piece});
          const ssize_t w = write(pairs.near[i], source.data() + at, len);
          // A socket leaves the set once all of its bytes are written; the writer ends when none
          // is left.
          if (w > 0 && (sent[i] += static_cast<size_t>(w)) == bytes) {
            epoll_ctl(ep, EPOLL_CTL_DEL, pairs.near[i], nullptr);
            --open;
          }
        }
      }
      close(ep);
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace test_support::bench

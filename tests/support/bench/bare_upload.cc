#include "support/bench/bare_upload.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "proto/config/config.h"
#include "support/bench/loopback.h"
#include "support/bench/process.h"
#include "util/log/log.h"

namespace test_support::bench {

using Clock = std::chrono::steady_clock;

void PrepareUploadBench() {
  PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  t.UpgradeCmdTimeout = 600000;
  proto::config::SetTimeoutConfig(t);
}

size_t EnvOr(const char* name, size_t fallback) {
  const char* env = std::getenv(name);
  return env != nullptr ? static_cast<size_t>(std::atoll(env)) : fallback;
}

size_t StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      return static_cast<size_t>(std::atoll(line.c_str() + std::strlen(key) + 1)) * 1024;
    }
  }
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double BareUploadSeconds(size_t n, const std::vector<uint8_t>& image, size_t bytes, int writers, int readers,
                         size_t piece) {
  LoopbackPairs pairs(static_cast<int>(n), false);
  std::atomic<size_t> received{0};
  const size_t total = bytes * n;
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < readers; ++t) {
    threads.emplace_back([&, t] {
      const int ep = EpollShare(pairs.far, t, readers);
      std::vector<uint8_t> scratch(256 * 1024);
      epoll_event events[64];
      while (received.load() < total) {
        const int k = epoll_wait(ep, events, 64, 100);
        for (int i = 0; i < k; ++i) {
          const ssize_t r = read(pairs.far[events[i].data.u32], scratch.data(), scratch.size());
          if (r > 0) {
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
          const size_t at = sent[i] % image.size();
          const size_t len = std::min({bytes - sent[i], image.size() - at, piece});
          const ssize_t w = write(pairs.near[i], image.data() + at, len);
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
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace test_support::bench

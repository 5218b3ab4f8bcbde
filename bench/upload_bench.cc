// Firmware to many devices in bounded memory: UpgradeFirmwareMulti of one
// 64 MiB image to 200 plain-TCP and 200 TLS simulated devices at once,
// through the device layer (the handler's Multi form, the transport, the
// links) to simulated devices that keep no packet (they count bytes and
// answer the last fragment).
//
// Memory: the process's peak resident size during the upload over its idle
// resident size with every device connected and no image (gateway and
// simulated devices together). Goal: growth <= image + 2 MiB per device.
//
// Time, in the same run: the upload against the same bytes (image plus the
// headers of its fragments, per device) written to as many bare loopback
// sockets by as many threads as the device I/O pool has, read by two threads
// as the simulated devices are. Goal: upload <= 2 x bare.
//
// UPLOAD_BENCH_DEVICES sets the devices per link (default 200);
// UPLOAD_BENCH_MIB the image size (default 64).

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "proto/command/device/device.h"
#include "proto/config/config.h"
#include "proto/packet/packet.h"
#include "proto/socket/io/io_pool.h"
#include "support/bench/loopback.h"
#include "support/bench/process.h"
#include "support/link/link_graph.h"
#include "support/simdev/sim_device.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirstID = 30000;
constexpr uint32_t kFragment = 64 * 1024;  // the devices' packet size
constexpr int kWriterThreads = 4;          // as the device I/O pool
constexpr int kReaderThreads = 2;          // as the simulated network

size_t EnvOr(const char* name, size_t fallback) {
  const char* env = std::getenv(name);
  return env != nullptr ? static_cast<size_t>(std::atoll(env)) : fallback;
}

// "VmRSS" or "VmHWM" of this process, in bytes.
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

// Resets the peak resident size to the current one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The bare baseline: `bytes` to each of `n` loopback sockets.
double BareSeconds(size_t n, const std::vector<uint8_t>& image, size_t bytes) {
  test_support::bench::LoopbackPairs pairs(static_cast<int>(n), false);
  std::atomic<size_t> received{0};
  const size_t total = bytes * n;
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaderThreads; ++t) {
    threads.emplace_back([&, t] {
      const int ep = test_support::bench::EpollShare(pairs.far, t, kReaderThreads);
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
  for (int t = 0; t < kWriterThreads; ++t) {
    threads.emplace_back([&, t] {
      const int ep = epoll_create1(0);
      std::vector<size_t> sent(n, 0);
      size_t open = 0;
      for (size_t i = t; i < n; i += kWriterThreads) {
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
          const size_t len = std::min({bytes - sent[i], image.size() - at, size_t{kFragment}});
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

void BM_UpgradeFirmwareMulti(benchmark::State& state) {
  test_support::bench::PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  t.UpgradeCmdTimeout = 600000;  // the whole upload shares the machine
  proto::config::SetTimeoutConfig(t);

  const size_t per_link = EnvOr("UPLOAD_BENCH_DEVICES", 200);
  const size_t image_size = EnvOr("UPLOAD_BENCH_MIB", 64) << 20;
  linktest::LinkGraph graph;
  static auto* device_pool = new proto::socket::io::IoPool(kReaderThreads);
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  proto::command::multi::ConnTable targets;
  for (size_t i = 0; i < 2 * per_link; ++i) {
    simdev::Options o;
    o.id = kFirstID + static_cast<uint32_t>(i);
    o.tls = i >= per_link;
    o.max_packet_size = kFragment;
    o.record = false;
    o.io_timeout_ms = 600000;
    auto d = graph.ConnectDevice(o, 30s, device_pool);
    if (!d.ok()) {
      state.SkipWithError(d.status().ToString().c_str());
      return;
    }
    devices.push_back(std::move(*d));
  }
  for (uint32_t id : graph.table.GetDeviceIDList()) {
    auto conn = graph.table.GetConn(id);
    if (conn.ok()) {
      targets.emplace(id, *conn);
    }
  }
  proto::command::device::DefaultDeviceHandler handler(graph.async);

  const size_t idle = StatusBytes("VmRSS:");
  ResetPeak();
  std::vector<uint8_t> bytes(image_size);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 31 % 253);
  }
  std::vector<uint8_t> baseline_image = bytes;  // for the bare run, allocated before the peak is reset
  proto::packet::SharedBytes image(std::move(bytes));
  ResetPeak();
  const size_t with_image = StatusBytes("VmRSS:");

  double upload_s = 0;
  size_t failed = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    failed = handler.UpgradeFirmwareMulti(targets, image).size();
    upload_s = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const size_t peak = StatusBytes("VmHWM:");
  // The baseline image copy counts in neither figure: growth is the peak
  // over the idle size with both copies, less the baseline's copy.
  const double growth_mib = (static_cast<double>(peak) - static_cast<double>(idle) - image_size) / (1 << 20);
  const size_t fragments = (image_size + kFragment - 1) / kFragment;
  const size_t wire = image_size + fragments * (proto::packet::kHeaderSize + 16);
  const double bare_s = BareSeconds(targets.size(), baseline_image, wire);

  state.counters["devices"] = static_cast<double>(targets.size());
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["upload_s"] = upload_s;
  state.counters["bare_s"] = bare_s;
  state.counters["time_ratio"] = upload_s / bare_s;  // goal <= 2
  state.counters["rss_growth_MiB"] = growth_mib;
  state.counters["rss_budget_MiB"] = static_cast<double>(image_size >> 20) + 2.0 * targets.size();
  state.counters["image_in_rss_MiB"] = (static_cast<double>(with_image) - idle) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_UpgradeFirmwareMulti)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();

// Device.GetInfo through the whole road (gRPC client over TLS → Device wrapper
// → DefaultDeviceImpl → factory block read on the device link → simulated
// device over plain TCP with the packet cipher, and back) against
// Admin.GetInfo (same server, same channel, no device) measured in the same
// run; and RebootMulti on 1,000 devices against a single Reboot.
//
// BM_GetInfo/<devices>/<in flight>: closed loops, each client thread with one
// call in flight, requests spread round-robin over the connected devices.
// Counters: device_per_s, admin_per_s, ratio (goal at 64 in flight: >= 0.6);
// device_p50_us, admin_p50_us, bare_rtt_us (median bare TCP round trip of
// 100-byte messages) and p50_excess_rtts = (device_p50 - admin_p50) /
// bare_rtt (goal at 1 in flight: <= 3).
// BM_RebootMulti: multi_ms (median RebootMulti to 1,000 devices), single_ms
// (median Reboot to one device), ratio (goal: <= 10), fanout_ms (the
// device-command fan-out alone, without gRPC and lookups), fanout_cpu_ms (the
// process's processor time per fan-out, gateway and simulated devices), and
// the floor of this machine: bare_fanout_ms, one 64-byte message echoed on
// each of 1,000 plain loopback sockets with as many sending threads as the
// gateway's device I/O pool and as many echoing threads as the simulated
// devices have (nothing but the system calls), and bare_ratio =
// bare_fanout_ms / single_ms, the ratio that bare sockets would reach.
//
// BM_GetInfoParts also measures what the gRPC road makes of a handler that
// takes time: spin0_p50_us, spin_rtt_p50_us and spin_p50_us are calls to a
// second server whose handler busy-waits 0 µs, one bare TCP round trip, and
// the device part's own median (impl_p50_us). floor_excess_rtts =
// (spin_rtt_p50_us - spin0_p50_us) / bare_rtt_us is the excess over Admin that
// a device call would have if its device part took no more than one bare
// round trip, the least any device round trip can take: when it is above 3,
// the latency goal is beyond this gRPC server on this machine, whatever the
// device road does.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "asio/ip/tcp.hpp"
#include "asio/read.hpp"
#include "asio/write.hpp"
#include "orvelin/service/admin/admin.grpc.pb.h"
#include "proto/config/config.h"
#include "proto/socket/io/io_pool.h"
#include "support/bench/device_replies.h"
#include "support/bench/loopback.h"
#include "support/bench/process.h"
#include "support/device/device_graph.h"
#include "support/service/certs.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::packet::Command;

constexpr auto kRunFor = 1500ms;
constexpr uint32_t kFirstID = 10000;

using test_support::bench::Median;
void Prepare() { test_support::bench::PrepareDeviceBench(); }

// The simulated devices' event loop: real devices answer in parallel, so the
// simulated ones get as many threads as the gateway's device I/O pool.
proto::socket::io::IoPool& DevicePool() { return test_support::bench::SimDevicePool(); }

struct Bench {
  std::unique_ptr<devicetest::DeviceGraph> graph;
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
};

std::unique_ptr<Bench> MakeBench(size_t n) {
  auto b = std::make_unique<Bench>();
  b->graph = std::make_unique<devicetest::DeviceGraph>(/*with_admin=*/true);
  const simdev::Bytes factory = test_support::bench::FactoryReply();
  for (size_t i = 0; i < n; ++i) {
    simdev::Options o;
    o.id = kFirstID + static_cast<uint32_t>(i);
    o.record = false;
    auto sim = b->graph->link.ConnectDevice(o, 10s, &DevicePool());
    if (!sim.ok()) {
      return nullptr;
    }
    (*sim)->Script(Command::KX_CMD_GET_CONFIG, {.payload = factory});
    b->devices.push_back(std::move(*sim));
  }
  return b;
}

// User and system time of the whole process so far.
double ProcessCpuMillis() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

using test_support::bench::LoopResult;

// `threads` closed loops of `call(thread, k)` for kRunFor.
template <typename Call>
LoopResult RunLoops(int threads, Call call) {
  return test_support::bench::RunLoops(threads, kRunFor, call);
}

// Median round trip of a 100-byte ping-pong over loopback, blocking sockets.
double BareRttMicros() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket server = acceptor.accept();
  client.set_option(asio::ip::tcp::no_delay(true));
  server.set_option(asio::ip::tcp::no_delay(true));
  constexpr int kRounds = 3000;
  std::thread echo([&] {
    std::array<uint8_t, 100> buf{};
    std::error_code ec;
    for (int i = 0; i < kRounds; ++i) {
      asio::read(server, asio::buffer(buf), ec);
      asio::write(server, asio::buffer(buf), ec);
    }
  });
  std::array<uint8_t, 100> buf{};
  std::vector<double> rtts;
  for (int i = 0; i < kRounds; ++i) {
    const auto s = Clock::now();
    asio::write(client, asio::buffer(buf));
    asio::read(client, asio::buffer(buf));
    rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
  }
  echo.join();
  return Median(std::move(rtts));
}

// Milliseconds (median of `reps`) until one 64-byte message has been echoed
// on each of `n` loopback TCP connections: `senders` threads each send on
// their share of the connections and wait for the echoes with epoll, while
// `echoers` threads echo on the other ends. No protocol, no allocation: the
// cost of the system calls and the kernel's loopback alone.
double BareFanOutMillis(int n, int senders, int echoers, int reps) {
  test_support::bench::LoopbackPairs pairs(n, /*blocking_near=*/false);
  const std::vector<int>& near = pairs.near;
  const std::vector<int>& far = pairs.far;
  auto share = test_support::bench::EpollShare;
  std::atomic<bool> stop{false};
  std::vector<std::thread> echo;
  for (int t = 0; t < echoers; ++t) {
    echo.emplace_back([&, t] {
      const int ep = share(far, t, echoers);
      std::array<epoll_event, 128> ev{};
      std::array<char, 256> buf{};
      while (!stop.load(std::memory_order_relaxed)) {
        const int k = ::epoll_wait(ep, ev.data(), static_cast<int>(ev.size()), 10);
        for (int j = 0; j < k; ++j) {
          const int fd = far[ev[j].data.u32];
          const ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
          if (r > 0) {
            ::send(fd, buf.data(), static_cast<size_t>(r), MSG_NOSIGNAL);
          }
        }
      }
      ::close(ep);
    });
  }
  std::vector<int> eps;
  for (int t = 0; t < senders; ++t) {
    eps.push_back(share(near, t, senders));
  }
  std::vector<double> ms;
  for (int rep = 0; rep < reps; ++rep) {
    const auto s0 = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < senders; ++t) {
      pool.emplace_back([&, t] {
        std::array<char, 256> buf{};
        int want = 0;
        for (int i = t; i < n; i += senders) {
          want += ::send(near[i], buf.data(), 64, MSG_NOSIGNAL) == 64 ? 1 : 0;
        }
        std::array<epoll_event, 128> ev{};
        for (int idle = 0; want > 0 && idle < 10;) {
          const int k = ::epoll_wait(eps[t], ev.data(), static_cast<int>(ev.size()), 100);
          idle = k > 0 ? 0 : idle + 1;
          for (int j = 0; j < k; ++j) {
            want -= ::recv(near[ev[j].data.u32], buf.data(), buf.size(), 0) > 0 ? 1 : 0;
          }
        }
      });
    }
    for (auto& th : pool) {
      th.join();
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
  }
  stop = true;
  for (auto& th : echo) {
    th.join();
  }
  for (int fd : eps) {
    ::close(fd);
  }
  return Median(std::move(ms));
}

// A second gRPC server, configured as the gateway's, whose Admin.GetInfo
// busy-waits for a given time (no device, no other thread).
class SpinServer {
 public:
  SpinServer() {
    test_support::service::MakeTestCertificates(dir_.path());
    grpc::SslServerCredentialsOptions ssl;
    ssl.pem_key_cert_pairs.push_back({test_support::service::ReadFileOrDie(dir_.File("server_key.pem")),
                                      test_support::service::ReadFileOrDie(dir_.File("server.crt"))});
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(ssl), &port);
    builder.RegisterService(&service_);
    server_ = builder.BuildAndStart();
    stub_ = ruvo::admin::Admin::NewStub(
        test_support::service::TlsChannel(port, test_support::service::ReadFileOrDie(dir_.File("ca.crt"))));
  }
  ~SpinServer() { server_->Shutdown(); }

  // Median latency of calls whose handler takes `busy`.
  double P50Micros(std::chrono::nanoseconds busy) {
    service_.busy = busy;
    return RunLoops(1, [&](int, uint64_t) {
             grpc::ClientContext ctx;
             ruvo::admin::GetInfoResponse resp;
             return stub_->GetInfo(&ctx, {}, &resp).ok();
           })
        .p50_us;
  }

 private:
  struct Service final : ruvo::admin::Admin::Service {
    grpc::Status GetInfo(grpc::ServerContext*, const ruvo::admin::GetInfoRequest*,
                         ruvo::admin::GetInfoResponse*) override {
      const auto until = Clock::now() + busy.load();
      while (Clock::now() < until) {
      }
      return grpc::Status::OK;
    }
    std::atomic<std::chrono::nanoseconds> busy{};
  };
  test_support::service::TempDir dir_;
  Service service_;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<ruvo::admin::Admin::Stub> stub_;
};

void BM_GetInfo(benchmark::State& state) {
  Prepare();
  const size_t n = static_cast<size_t>(state.range(0));
  const int in_flight = static_cast<int>(state.range(1));
  for (auto _ : state) {
    std::unique_ptr<Bench> b = MakeBench(n);
    if (!b) {
      state.SkipWithError("devices did not connect");
      return;
    }
    auto channel = b->graph->NewChannel();
    auto device = ruvo::device::Device::NewStub(channel);
    auto admin = ruvo::admin::Admin::NewStub(channel);
    // Warm the channel and every device connection.
    for (size_t i = 0; i < n; ++i) {
      grpc::ClientContext ctx;
      ruvo::device::GetInfoRequest req;
      req.set_deviceid(kFirstID + static_cast<uint32_t>(i));
      ruvo::device::GetInfoResponse resp;
      device->GetInfo(&ctx, req, &resp);
    }
    LoopResult adm = RunLoops(in_flight, [&](int, uint64_t) {
      grpc::ClientContext ctx;
      ruvo::admin::GetInfoResponse resp;
      return admin->GetInfo(&ctx, {}, &resp).ok();
    });
    LoopResult dev = RunLoops(in_flight, [&](int t, uint64_t k) {
      grpc::ClientContext ctx;
      ruvo::device::GetInfoRequest req;
      req.set_deviceid(kFirstID + static_cast<uint32_t>((t + k * in_flight) % n));
      ruvo::device::GetInfoResponse resp;
      return device->GetInfo(&ctx, req, &resp).ok();
    });
    const double rtt = BareRttMicros();
    state.counters["device_per_s"] = dev.per_s;
    state.counters["admin_per_s"] = adm.per_s;
    state.counters["ratio"] = adm.per_s > 0 ? dev.per_s / adm.per_s : 0;
    state.counters["device_p50_us"] = dev.p50_us;
    state.counters["admin_p50_us"] = adm.p50_us;
    state.counters["bare_rtt_us"] = rtt;
    state.counters["p50_excess_rtts"] = rtt > 0 ? (dev.p50_us - adm.p50_us) / rtt : 0;
    state.counters["errors"] = static_cast<double>(dev.errors + adm.errors);
  }
}
BENCHMARK(BM_GetInfo)
    ->ArgsProduct({{1, 100, 1000}, {1, 16, 64}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Where the time of one Device.GetInfo goes, one call in flight on one
// device: the factory block read alone (impl_p50_us: DefaultDeviceImpl called
// directly, no gRPC) and the whole road (grpc_p50_us).
void BM_GetInfoParts(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    std::unique_ptr<Bench> b = MakeBench(1);
    if (!b) {
      state.SkipWithError("devices did not connect");
      return;
    }
    auto device = ruvo::device::Device::NewStub(b->graph->NewChannel());
    ruvo::device::GetInfoRequest req;
    req.set_deviceid(kFirstID);
    LoopResult impl = RunLoops(1, [&](int, uint64_t) { return b->graph->impl.GetInfo(req).ok(); });
    LoopResult grpc = RunLoops(1, [&](int, uint64_t) {
      grpc::ClientContext ctx;
      ruvo::device::GetInfoResponse resp;
      return device->GetInfo(&ctx, req, &resp).ok();
    });
    const double rtt = BareRttMicros();
    auto micros = [](double us) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::micro>(us));
    };
    SpinServer spin;
    const double spin0 = spin.P50Micros({});
    const double spin_rtt = spin.P50Micros(micros(rtt));
    state.counters["spin0_p50_us"] = spin0;
    state.counters["spin_rtt_p50_us"] = spin_rtt;
    state.counters["spin_p50_us"] = spin.P50Micros(micros(impl.p50_us));
    state.counters["floor_excess_rtts"] = rtt > 0 ? (spin_rtt - spin0) / rtt : 0;
    state.counters["impl_p50_us"] = impl.p50_us;
    state.counters["grpc_p50_us"] = grpc.p50_us;
    state.counters["bare_rtt_us"] = rtt;
  }
}
BENCHMARK(BM_GetInfoParts)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RebootMulti(benchmark::State& state) {
  Prepare();
  constexpr size_t kDevices = 1000;
  constexpr int kReps = 15;
  for (auto _ : state) {
    std::unique_ptr<Bench> b = MakeBench(kDevices);
    if (!b) {
      state.SkipWithError("devices did not connect");
      return;
    }
    auto stub = ruvo::device::Device::NewStub(b->graph->NewChannel());
    ruvo::device::RebootMultiRequest multi;
    for (size_t i = 0; i < kDevices; ++i) {
      multi.add_deviceids(kFirstID + static_cast<uint32_t>(i));
    }
    ruvo::device::RebootRequest single;
    single.set_deviceid(kFirstID);
    std::vector<double> multi_ms, single_ms, fanout_ms;
    uint64_t errors = 0;
    auto timed = [](auto&& call) {
      const auto s0 = Clock::now();
      call();
      return std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
    };
    // The fan-out alone: the device-command handler on the looked-up table.
    auto [table, missing] = b->graph->manager.GetConns({multi.deviceids().begin(), multi.deviceids().end()});
    // One Reboot in a closed loop of its own: the steady latency of one call
    // (a Reboot right after a fan-out is slower, so the ratio stays on the
    // safe side).
    for (int rep = 0; rep <= kReps; ++rep) {
      const double ms = timed([&] {
        grpc::ClientContext ctx;
        ruvo::device::RebootResponse resp;
        errors += stub->Reboot(&ctx, single, &resp).ok() ? 0 : 1;
      });
      if (rep > 0) {  // the first call warms up
        single_ms.push_back(ms);
      }
    }
    // The Multi call and the fan-out alone take turns, so both see the same
    // machine.
    double fanout_cpu = 0;
    for (int rep = 0; rep <= kReps; ++rep) {
      const double multi_one = timed([&] {
        grpc::ClientContext ctx;
        ruvo::device::RebootMultiResponse resp;
        errors += stub->RebootMulti(&ctx, multi, &resp).ok() ? 0 : 1;
      });
      const double cpu0 = ProcessCpuMillis();
      const double fanout_one = timed([&] { errors += b->graph->device_handler.RebootMulti(table).size(); });
      if (rep > 0) {
        fanout_cpu += ProcessCpuMillis() - cpu0;
        multi_ms.push_back(multi_one);
        fanout_ms.push_back(fanout_one);
      }
    }
    state.counters["fanout_cpu_ms"] = fanout_cpu / kReps;
    state.counters["fanout_ms"] = Median(fanout_ms);
    const double bare = BareFanOutMillis(static_cast<int>(kDevices), proto::socket::io::GetIoPool().threads(),
                                         DevicePool().threads(), kReps);
    state.counters["bare_fanout_ms"] = bare;
    const double m = Median(multi_ms), s = Median(single_ms);
    state.counters["multi_ms"] = m;
    state.counters["single_ms"] = s;
    state.counters["ratio"] = s > 0 ? m / s : 0;
    state.counters["bare_ratio"] = s > 0 ? bare / s : 0;
    state.counters["errors"] = static_cast<double>(errors);
  }
}
BENCHMARK(BM_RebootMulti)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

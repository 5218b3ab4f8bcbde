// Command round trips per second through the device transport (plain TCP,
// packet cipher on) to 1, 100 and 1,000 simulated devices over loopback, as
// a ratio of a bare TCP ping-pong with the same number of connections and
// the same message sizes, measured in the same run.
//
// Both sides run closed loops with one exchange in flight per connection;
// the gateway side on the device I/O pool, the peers on the simulated
// network's own pool. Counters: rt_per_s (transport), bare_per_s (ping-pong),
// ratio (goal: at least 0.5).


#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "asio/ip/tcp.hpp"
#include "asio/post.hpp"
#include "asio/read.hpp"
#include "asio/write.hpp"
#include "proto/command/packet/device_command.h"
#include "proto/config/config.h"
#include "proto/socket/connection/connection.h"
#include "proto/socket/io/io_pool.h"
#include "support/bench/process.h"
#include "support/link/link_graph.h"
#include "support/simdev/sim_device.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using proto::command::packet::CommandArgs;
using proto::command::packet::CommandResult;
using proto::command::packet::DeviceCommand;
using proto::command::packet::ExecuteAsync;
using proto::packet::Command;

constexpr size_t kPayload = 64;                                  // each way
constexpr size_t kMessage = proto::packet::kHeaderSize + kPayload;  // 100 bytes on the wire
constexpr auto kRunFor = 1500ms;

// Closed loops until `stop`; returns completed exchanges per second.
template <typename Start>
double RunLoops(size_t n, Start start) {
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::atomic<size_t> live{n};
  for (size_t i = 0; i < n; ++i) {
    start(i, done, stop, live);
  }
  auto t0 = std::chrono::steady_clock::now();
  uint64_t d0 = done.load();
  std::this_thread::sleep_for(kRunFor);
  uint64_t d1 = done.load();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  stop = true;
  while (live.load() > 0) {
    std::this_thread::sleep_for(1ms);
  }
  return static_cast<double>(d1 - d0) / secs;
}

// ---- bare TCP ping-pong ----

struct EchoPeer : std::enable_shared_from_this<EchoPeer> {
  explicit EchoPeer(asio::ip::tcp::socket s) : socket(std::move(s)) {}
  void Run() {
    asio::async_read(socket, asio::buffer(buf), [self = shared_from_this()](std::error_code ec, size_t) {
      if (ec) {
        return;
      }
      asio::async_write(self->socket, asio::buffer(self->buf), [self](std::error_code ec2, size_t) {
        if (!ec2) {
          self->Run();
        }
      });
    });
  }
  asio::ip::tcp::socket socket;
  std::array<uint8_t, kMessage> buf{};
};

struct PingClient : std::enable_shared_from_this<PingClient> {
  explicit PingClient(asio::ip::tcp::socket s) : socket(std::move(s)) {}
  void Run(std::atomic<uint64_t>& done, std::atomic<bool>& stop, std::atomic<size_t>& live) {
    asio::async_write(socket, asio::buffer(out), [self = shared_from_this(), &done, &stop, &live](std::error_code ec,
                                                                                                   size_t) {
      if (ec) {
        --live;
        return;
      }
      asio::async_read(self->socket, asio::buffer(self->in), [self, &done, &stop, &live](std::error_code ec2, size_t) {
        ++done;
        if (ec2 || stop) {
          --live;
          return;
        }
        self->Run(done, stop, live);
      });
    });
  }
  asio::ip::tcp::socket socket;
  std::array<uint8_t, kMessage> out{};
  std::array<uint8_t, kMessage> in{};
};

double BarePingPong(size_t n) {
  // Each side's sockets spread over its pool's threads, as connections do.
  asio::ip::tcp::acceptor acceptor(simdev::SimNetPool().context(), {asio::ip::make_address("127.0.0.1"), 0});
  std::vector<std::shared_ptr<PingClient>> clients;
  std::vector<std::shared_ptr<EchoPeer>> peers;
  for (size_t i = 0; i < n; ++i) {
    asio::ip::tcp::socket c(proto::socket::io::GetIoPool().context());
    c.connect(acceptor.local_endpoint());
    c.set_option(asio::ip::tcp::no_delay(true));
    auto s = acceptor.accept(simdev::SimNetPool().context());
    s.set_option(asio::ip::tcp::no_delay(true));
    peers.push_back(std::make_shared<EchoPeer>(std::move(s)));
    peers.back()->Run();
    clients.push_back(std::make_shared<PingClient>(std::move(c)));
  }
  double rate = RunLoops(n, [&](size_t i, auto& done, auto& stop, auto& live) { clients[i]->Run(done, stop, live); });
  for (auto& p : peers) {
    std::error_code ec;
    p->socket.close(ec);
  }
  return rate;
}

// ---- through the transport ----

double TransportRoundTrips(size_t n) {
  linktest::LinkGraph graph;
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  std::vector<linktest::EstablishedDevice> gw;
  for (size_t i = 0; i < n; ++i) {
    simdev::Options o;
    o.id = static_cast<uint32_t>(1000 + i);
    o.record = false;
    auto d = std::make_unique<simdev::SimDevice>(o);
    d->Script(Command::KX_CMD_GET_CONFIG, {.payload = simdev::Bytes(kPayload, 0x5A)});
    if (!d->Connect(graph.tcp_port()).ok()) {
      return 0;
    }
    devices.push_back(std::move(d));
  }
  for (size_t i = 0; i < n; ++i) {
    auto e = graph.NextDevice(10s);
    if (!e.ok()) {
      return 0;
    }
    gw.push_back(*e);
  }
  static constexpr DeviceCommand kRow{.command = Command::KX_CMD_GET_CONFIG};
  CommandArgs args;
  args.payload = proto::packet::SharedBytes(std::vector<uint8_t>(kPayload, 0xA5));
  std::atomic<uint64_t> errors{0};
  struct Loop {
    static void Issue(linktest::LinkGraph& g, const linktest::EstablishedDevice& d, const CommandArgs& a,
                      std::atomic<uint64_t>& done, std::atomic<bool>& stop, std::atomic<size_t>& live,
                      std::atomic<uint64_t>& errors) {
      ExecuteAsync(g.async, d.conn, d.info.ID, kRow, a, [&, d](CommandResult r) {
        if (!r.ok()) {
          ++errors;
        }
        ++done;
        if (stop) {
          --live;
          return;
        }
        Issue(g, d, a, done, stop, live, errors);
      });
    }
  };
  double rate = RunLoops(
      n, [&](size_t i, auto& done, auto& stop, auto& live) { Loop::Issue(graph, gw[i], args, done, stop, live, errors); });
  return errors.load() == 0 ? rate : -static_cast<double>(errors.load());
}

void BM_TransportVsBareTcp(benchmark::State& state) {
  test_support::bench::PrepareDeviceBench();
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    double bare = BarePingPong(n);
    double transport = TransportRoundTrips(n);
    state.counters["bare_per_s"] = bare;
    state.counters["rt_per_s"] = transport;
    state.counters["ratio"] = bare > 0 ? transport / bare : 0;
  }
}
BENCHMARK(BM_TransportVsBareTcp)->Arg(1)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

// ---- one large request over TLS ----

// Seconds to move `bytes` over loopback with blocking writes to a reader that
// discards them: what the socket itself does on this machine.
double BareTransferSeconds(size_t bytes) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket server = acceptor.accept();
  const std::vector<uint8_t> data(bytes, 0x5A);
  const auto t0 = std::chrono::steady_clock::now();
  std::thread reader([&] {
    std::vector<uint8_t> buf(64 * 1024);
    size_t got = 0;
    std::error_code ec;
    while (got < bytes && !ec) {
      got += server.read_some(asio::buffer(buf), ec);
    }
  });
  asio::write(client, asio::buffer(data));
  reader.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A request carrying Arg MiB (a firmware image is 72) to a simulated device
// over TLS, until its answer, against BareTransferSeconds of the same size.
// Meanwhile a probe posted every millisecond to the connection's I/O thread
// measures how long that thread (and every other connection on it) waited.
// Counters: tls_s, bare_s, ratio (tls_s / bare_s), max_stall_ms.
void BM_LargeTlsRequest(benchmark::State& state) {
  test_support::bench::PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  t.CmdTimeout = 60000;
  proto::config::SetTimeoutConfig(t);
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  for (auto _ : state) {
    linktest::LinkGraph graph;
    simdev::Options o;
    o.id = 77;
    o.tls = true;
    o.record = false;
    o.io_timeout_ms = 60000;
    simdev::SimDevice device(o);
    auto gw = device.Connect(graph.tls_port()).ok() ? graph.NextDevice(10s) : absl::StatusOr<linktest::EstablishedDevice>(
                                                                                 absl::UnknownError("dial"));
    if (!gw.ok()) {
      state.SkipWithError("the device did not connect");
      return;
    }
    static constexpr DeviceCommand kRow{.command = Command::KX_CMD_SET_TIME};
    CommandArgs args;
    args.payload = proto::packet::SharedBytes(std::vector<uint8_t>(bytes, 0xA5));
    std::atomic<bool> done{false};
    std::atomic<int64_t> max_stall_us{0};
    std::thread probe([&] {
      auto ex = gw->conn->strand().get_inner_executor();
      while (!done) {
        const auto sent = std::chrono::steady_clock::now();
        asio::post(ex, [sent, &max_stall_us] {
          const int64_t us =
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent).count();
          int64_t seen = max_stall_us.load();
          while (us > seen && !max_stall_us.compare_exchange_weak(seen, us)) {
          }
        });
        std::this_thread::sleep_for(1ms);
      }
    });
    const auto t0 = std::chrono::steady_clock::now();
    CommandResult r = proto::command::packet::Execute(graph.async, gw->conn, 77, kRow, args);
    const double tls_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    done = true;
    probe.join();
    if (!r.ok()) {
      state.SkipWithError("the request failed");
      return;
    }
    const double bare_s = BareTransferSeconds(bytes);
    state.counters["tls_s"] = tls_s;
    state.counters["bare_s"] = bare_s;
    state.counters["ratio"] = bare_s > 0 ? tls_s / bare_s : 0;
    state.counters["max_stall_ms"] = static_cast<double>(max_stall_us.load()) / 1000.0;
  }
}
BENCHMARK(BM_LargeTlsRequest)->Arg(8)->Arg(32)->Arg(72)->Iterations(1)->Unit(benchmark::kSecond);

size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
      resident = 0;
    }
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Resident memory per established, idle connection pair (the gateway's end
// and the simulated device's end live in this one process), after one
// command on each. Arg: 1 for TLS, 0 for plain TCP.
void BM_IdleConnectionMemory(benchmark::State& state) {
  test_support::bench::PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  const bool tls = state.range(0) == 1;
  constexpr size_t kDevices = 1000;
  for (auto _ : state) {
    linktest::LinkGraph graph;
    std::vector<std::unique_ptr<simdev::SimDevice>> devices;
    std::vector<linktest::EstablishedDevice> gw;
    // Warm up allocator and TLS code paths before the baseline.
    {
      simdev::Options o;
      o.tls = tls;
      o.record = false;
      simdev::SimDevice warm(o);
      warm.Connect(graph.port(tls)).IgnoreError();
      graph.NextDevice(10s).IgnoreError();
    }
    const size_t before = ResidentBytes();
    for (size_t i = 0; i < kDevices; ++i) {
      simdev::Options o;
      o.id = static_cast<uint32_t>(5000 + i);
      o.tls = tls;
      o.record = false;
      devices.push_back(std::make_unique<simdev::SimDevice>(o));
      devices.back()->Connect(graph.port(tls)).IgnoreError();
    }
    static constexpr DeviceCommand kRow{.command = Command::KX_CMD_GET_TIME};
    for (size_t i = 0; i < kDevices; ++i) {
      auto e = graph.NextDevice(10s);
      if (e.ok()) {
        proto::command::packet::Execute(graph.async, e->conn, e->info.ID, kRow, {}).IgnoreError();
        gw.push_back(*e);
      }
    }
    const size_t after = ResidentBytes();
    state.counters["connected"] = static_cast<double>(gw.size());
    state.counters["KiB_per_pair"] = static_cast<double>(after - before) / 1024.0 / kDevices;
  }
}
BENCHMARK(BM_IdleConnectionMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

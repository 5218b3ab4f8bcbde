// Connecting many devices to one gateway: the real device_gateway process,
// started with test certificates on free loopback ports, and simulated
// devices (half plain TCP, half TLS) dialling it from this process.
//
// Counters (DEVICES devices, default 10,000; set the environment variable
// DEVICES to run smaller):
//   held            devices recorded as connected at the end (goal: all)
//   conn_per_s      devices recorded per second while they connect (also
//                   per kind: tcp_conn_per_s, tls_conn_per_s)
//   all_recorded_s  time from the first dial until every device is recorded
//   KiB_per_tcp     gateway resident memory per plain TCP device (goal <= 20)
//   KiB_per_tls     gateway resident memory per TLS device (goal <= 40)
//   drop_seen_s     time for the gateway to notice all devices gone at once
//   readmit_s       time until every device is recorded again after they all
//                   come back at once (goal <= 10)
//   keep_alives     keep-alive requests the devices got over two shortened
//                   keep-alive periods of silence
//   spurious_drops  disconnections during those periods (goal: 0)
// The gateway's memory is read from /proc/<pid>/status (VmRSS) before the
// first device and after each half.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "orvelin/service/connect/connect.grpc.pb.h"
#include "support/bench/gateway_process.h"
#include "support/bench/process.h"
#include "support/bench/status_counter.h"
#include "support/service/certs.h"
#include "support/simdev/sim_device.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace pb = ::ruvo::connect;

constexpr int64_t kKeepAliveMs = 3000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using test_support::bench::GatewayProcess;

using test_support::bench::StatusCounter;

using Sims = std::vector<std::unique_ptr<simdev::SimDevice>>;

// Dials `count` devices with IDs from `first_id`; false on a failed dial.
bool Dial(const GatewayProcess& gateway, Sims& sims, uint32_t first_id, int count, bool tls) {
  for (int i = 0; i < count; ++i) {
    simdev::Options options;
    options.id = first_id + static_cast<uint32_t>(i);
    options.type = 7;
    options.tls = tls;
    options.io_timeout_ms = 30000;
    sims.push_back(std::make_unique<simdev::SimDevice>(options));
    if (!sims.back()->Connect(gateway.port(tls)).ok()) {
      return false;
    }
  }
  return true;
}

// Devices the gateway lists as connected.
int64_t ConnectedDevices(pb::Connect::Stub& stub) {
  pb::GetDeviceListResponse resp;
  grpc::ClientContext ctx;
  if (!stub.GetDeviceList(&ctx, {}, &resp).ok()) {
    return -1;
  }
  int64_t n = 0;
  for (const auto& info : resp.deviceinfos()) {
    n += info.status() == pb::TCP_CONNECTED || info.status() == pb::TLS_CONNECTED;
  }
  return n;
}

int DeviceCount(int64_t fallback) {
  const char* env = std::getenv("DEVICES");
  return env != nullptr ? std::max(2, std::atoi(env)) : static_cast<int>(fallback);
}

void BM_ConnectDevices(benchmark::State& state) {
  test_support::bench::PrepareProcess();
  util::log::SetLogLevel(util::log::kError);
  const int n = DeviceCount(state.range(0));
  const int half = n / 2;
  for (auto _ : state) {
    test_support::service::TempDir dir;
    GatewayProcess gateway(dir, kKeepAliveMs);
    auto channel = test_support::service::TlsChannel(gateway.grpc_port(),
                                                     test_support::service::ReadFileOrDie(dir.File("ca.crt")));
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + 30s)) {
      state.SkipWithError("the gateway did not start");
      return;
    }
    auto stub = pb::Connect::NewStub(channel);
    {
      pb::SetAcceptFilterRequest req;
      req.mutable_filter()->set_allowall(true);
      pb::SetAcceptFilterResponse resp;
      grpc::ClientContext ctx;
      if (!stub->SetAcceptFilter(&ctx, req, &resp).ok()) {
        state.SkipWithError("SetAcceptFilter failed");
        return;
      }
    }
    StatusCounter counter(*stub, 4 * n + 1000);
    std::this_thread::sleep_for(500ms);
    const long rss_base = gateway.RssKiB();

    // Half plain TCP, then half TLS; memory after each half.
    Sims sims;
    const auto t_tcp = Clock::now();
    bool dialled = Dial(gateway, sims, 1, half, false);
    counter.AwaitConnected(half, absl::Seconds(120));
    const double tcp_recorded = Seconds(Clock::now() - t_tcp);
    std::this_thread::sleep_for(1s);
    const long rss_tcp = gateway.RssKiB();
    const auto t_tls = Clock::now();
    dialled = dialled && Dial(gateway, sims, 1 + half, n - half, true);
    const bool all = counter.AwaitConnected(n, absl::Seconds(300));
    const double tls_recorded = Seconds(Clock::now() - t_tls);
    std::this_thread::sleep_for(1s);
    const long rss_tls = gateway.RssKiB();
    if (!dialled || !all) {
      state.SkipWithError("not every device was recorded");
    }
    const double all_recorded = tcp_recorded + tls_recorded;

    // Silence for two keep-alive periods: every device is probed, none dropped.
    size_t keep_alives_before = 0;
    for (auto& s : sims) {
      keep_alives_before += s->CountReceived(simdev::Command::KX_CMD_KEEP_ALIVE);
    }
    const int64_t drops_before = counter.disconnected();
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kKeepAliveMs + 1000));
    size_t keep_alives = 0;
    for (auto& s : sims) {
      keep_alives += s->CountReceived(simdev::Command::KX_CMD_KEEP_ALIVE);
    }
    keep_alives -= keep_alives_before;
    const int64_t spurious = counter.disconnected() - drops_before;
    const int64_t held = ConnectedDevices(*stub);

    // Every device drops at once, then every device comes back at once.
    const int64_t connected_before = counter.connected();
    const auto t_drop = Clock::now();
    sims.clear();
    counter.AwaitDisconnected(drops_before + spurious + n, absl::Seconds(120));
    const double drop_seen = Seconds(Clock::now() - t_drop);
    const auto t_back = Clock::now();
    dialled = Dial(gateway, sims, 1, half, false) && Dial(gateway, sims, 1 + half, n - half, true);
    const bool readmitted = counter.AwaitConnected(connected_before + n, absl::Seconds(120));
    const double readmit = Seconds(Clock::now() - t_back);
    if (!dialled || !readmitted) {
      state.SkipWithError("not every device was admitted again");
    }
    state.SetIterationTime(all_recorded);

    state.counters["devices"] = n;
    state.counters["held"] = static_cast<double>(held);
    state.counters["conn_per_s"] = n / all_recorded;
    state.counters["tcp_conn_per_s"] = half / tcp_recorded;
    state.counters["tls_conn_per_s"] = (n - half) / tls_recorded;
    state.counters["all_recorded_s"] = all_recorded;
    state.counters["KiB_per_tcp"] = static_cast<double>(rss_tcp - rss_base) / half;
    state.counters["KiB_per_tls"] = static_cast<double>(rss_tls - rss_tcp) / (n - half);
    state.counters["drop_seen_s"] = drop_seen;
    state.counters["readmit_s"] = readmit;
    state.counters["keep_alives"] = static_cast<double>(keep_alives);
    state.counters["spurious_drops"] = static_cast<double>(spurious);
    sims.clear();
  }
}

BENCHMARK(BM_ConnectDevices)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

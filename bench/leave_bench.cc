// Devices that come and go: does the gateway give back what they took? The
// real device_gateway process, started with test certificates on free
// loopback ports under a fake master (as a deployment runs it); simulated
// devices (one in four over TLS) dial it from this process with the accept
// filter open, in rounds: every device connects, a client switches
// monitoring on for all of them (EnableMonitoringMulti over the gRPC API,
// one command to each) and the master for each in turn (EnableMonitoring,
// 32 commands in flight), every device pushes its events, which a
// SubscribeRealtimeLog stream and the master's log channel read, then every
// device leaves. Only the gateway process is measured (/proc/<pid>/status
// and task/*/comm).
//
// The rounds are support/bench/device_rounds.h's. Samples of the gateway's
// resident memory (RSS) and thread count: before the first connect (the
// streams open, the gateway quiet for a few seconds), at the peak of each
// round (every event delivered, every device still there), and SETTLE
// seconds (default 30) after each round's last device has gone, as the
// status stream reports it.
//
// Environment: GATEWAY_BINARY (another build's device_gateway, to compare in
// the same run), DEVICES (default 5,000), ROUNDS (default 5), EVENTS per
// device per round (default 32), SETTLE seconds (default 30), MASTER=0 for a
// gateway without a master (the per-device commands then go over the gRPC
// API); for a heap profile, GATEWAY_ENV ("NAME=value ..." added to the
// gateway's environment, e.g. a profiler's LD_PRELOAD) and SAMPLE_HOOK (a
// shell command run after the sample before the first connect and after
// each settled sample, "%p" replaced by the gateway's process ID, "%d" by its
// directory (its log is gateway.log there) and "%l" by "before" or
// "roundN").
//
// Counters: rss_before_MiB, rss_peak_MiB (the highest peak sample),
// rss_after_MiB (SETTLE s after the last round), rss_growth_MiB (after -
// before; goal <= 16), threads_before / threads_peak / threads_after
// (goal: after - before <= 4), events (delivered to the gRPC stream, all
// rounds), lost (events it never got), master_events (delivered to the
// master), still_listed (devices the gateway lists as connected after the
// last round: disconnections it lost) and per round in the output.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "support/bench/device_rounds.h"
#include "support/bench/gateway_process.h"
#include "support/bench/process.h"
#include "support/master/fake_master.h"
#include "support/proc/proc_status.h"
#include "support/service/certs.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::bench::GatewayProcess;
using test_support::bench::EnvOr;

struct Sample {
  double rss_mib = 0;
  int threads = 0;
  std::string names;
};

Sample Take(const GatewayProcess& gateway) {
  return {static_cast<double>(gateway.RssKiB()) / 1024, static_cast<int>(gateway.Threads()),
          test_support::ThreadNamesText(test_support::ThreadNames(gateway.pid()))};
}

std::vector<std::string> GatewayEnv() {
  const char* env = std::getenv("GATEWAY_ENV");
  if (env == nullptr) {
    return {};
  }
  return absl::StrSplit(env, ' ', absl::SkipEmpty());
}

void RunHook(const GatewayProcess& gateway, const std::string& dir, const std::string& label) {
  const char* hook = std::getenv("SAMPLE_HOOK");
  if (hook == nullptr) {
    return;
  }
  std::string out;
  test_support::service::RunCommand(
      absl::StrReplaceAll(hook, {{"%p", std::to_string(gateway.pid())}, {"%d", dir}, {"%l", label}}), &out);
  std::printf("%s\n", out.c_str());
}

void BM_DevicesLeave(benchmark::State& state) {
  test_support::bench::PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  test_support::bench::RoundOptions options;
  options.devices = static_cast<int>(EnvOr("DEVICES", 5000));
  options.events = static_cast<int64_t>(EnvOr("EVENTS", 32));
  options.pool = &test_support::bench::SimDevicePool();
  const int rounds = static_cast<int>(EnvOr("ROUNDS", 5));
  const auto settle = std::chrono::seconds(EnvOr("SETTLE", 30));
  const bool under_master = EnvOr("MASTER", 1) != 0;
  for (auto _ : state) {
    test_support::service::TempDir dir;
    std::unique_ptr<mastertest::FakeMaster> master;
    if (under_master) {
      master = std::make_unique<mastertest::FakeMaster>(mastertest::MakeMasterCertificates(dir.path()));
    }
    GatewayProcess gateway(dir, 32000, master != nullptr ? master->address() : "", GatewayEnv());
    auto channel = test_support::service::TlsChannel(gateway.grpc_port(),
                                                     test_support::service::ReadFileOrDie(dir.File("ca.crt")));
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + 30s)) {
      state.SkipWithError("the gateway did not start");
      return;
    }
    test_support::bench::DeviceRounds driver(gateway, channel, master.get(), options);
    if (!driver.ready()) {
      state.SkipWithError("the streams or the master link did not start");
      return;
    }
    std::this_thread::sleep_for(5s);
    const Sample before = Take(gateway);
    std::printf("before: RSS %.1f MiB, %d threads (%s)\n", before.rss_mib, before.threads, before.names.c_str());
    std::fflush(stdout);
    RunHook(gateway, dir.path(), "before");

    Sample peak;
    Sample after;
    double connect_s = 0;
    int64_t unreported = 0;
    for (int round = 1; round <= rounds; ++round) {
      Sample top;
      const test_support::bench::RoundResult r = driver.Run([&] { top = Take(gateway); });
      const auto left_at = Clock::now();
      std::this_thread::sleep_for(2s);
      const Sample at2 = Take(gateway);
      std::this_thread::sleep_until(left_at + settle);
      after = Take(gateway);
      connect_s += r.connect_s;
      unreported = r.unreported;
      std::printf(
          "round %d: connected in %.1f s%s%s, %lld events; peak RSS %.1f MiB, %d threads (%s); left in %.1f s%s "
          "(%lld still listed as connected); 2 s after: %.1f MiB, %d threads; %lld s after: %.1f MiB, %d threads "
          "(%s)\n",
          round, r.connect_s, r.all_in ? "" : " (NOT ALL)", r.monitored ? "" : " (monitoring failed)",
          static_cast<long long>(r.events), top.rss_mib, top.threads, top.names.c_str(), r.leave_s,
          r.all_out ? "" : " (NOT ALL)", static_cast<long long>(r.unreported), at2.rss_mib, at2.threads,
          static_cast<long long>(settle.count()), after.rss_mib, after.threads, after.names.c_str());
      std::fflush(stdout);
      RunHook(gateway, dir.path(), "round" + std::to_string(round));
      peak.rss_mib = std::max(peak.rss_mib, top.rss_mib);
      peak.threads = std::max(peak.threads, top.threads);
      if (!r.ok()) {
        state.SkipWithError("not every device connected, was monitored and left");
        return;
      }
    }
    if (!gateway.Alive()) {
      state.SkipWithError("the gateway ended");
      return;
    }
    state.SetIterationTime(connect_s);
    state.counters["devices"] = options.devices;
    state.counters["rounds"] = rounds;
    state.counters["rss_before_MiB"] = before.rss_mib;
    state.counters["rss_peak_MiB"] = peak.rss_mib;
    state.counters["rss_after_MiB"] = after.rss_mib;
    state.counters["rss_growth_MiB"] = after.rss_mib - before.rss_mib;
    state.counters["threads_before"] = before.threads;
    state.counters["threads_peak"] = peak.threads;
    state.counters["threads_after"] = after.threads;
    state.counters["events"] = static_cast<double>(driver.delivered());
    state.counters["still_listed"] = static_cast<double>(unreported);
    state.counters["lost"] = static_cast<double>(int64_t{rounds} * options.devices * options.events - driver.delivered());
    if (master != nullptr) {
      state.counters["master_events"] = static_cast<double>(master->EventCount());
    }
  }
}

BENCHMARK(BM_DevicesLeave)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

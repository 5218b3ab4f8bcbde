// A language pack to many devices: Display.UpdateLanguagePackMulti of one
// 32 MiB pack to 50 plain-TCP and 50 TLS simulated devices through the whole
// gateway (a real gRPC client over TLS, the Display service, the device
// handler, the transport, the links) to simulated devices that keep no
// packet (they count and digest each request's joined bytes).
//
// Memory: this process's peak resident size during the call over its idle
// size with every device connected (gateway, gRPC client and simulated
// devices together, so the client's own copies of the request count too).
// Goal: growth within a few times the content plus a fixed window per
// device, never content x devices.
//
// Time, in the same run: the call against the same bytes (the pack plus its
// fragments' headers, per device) written to as many bare loopback sockets.
// Goal: call <= 3 x bare. The call also carries the pack from the client to
// the gateway over gRPC and TLS, timed on its own as grpc_s (the same request
// with no device); as in upload_bench, cipher_s is the work of the packet
// cipher and TLS on the devices' bytes. floor_ratio is the call over
// grpc_s + bare_s + cipher_s, what it cannot go below here.
//
// DISPLAY_BENCH_DEVICES sets the devices per link (default 50);
// DISPLAY_BENCH_MIB the pack size (default 32).

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "proto/config/config.h"
#include "proto/packet/packet.h"
#include "proto/socket/io/io_pool.h"
#include "support/bench/bare_upload.h"
#include "support/bench/loopback.h"
#include "support/bench/process.h"
#include "support/settings/settings_graph.h"
#include "support/simdev/sim_device.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirstID = 40000;
using test_support::bench::kUploadFragment;
using test_support::bench::kUploadReaderThreads;
using test_support::bench::kUploadWriterThreads;

void BM_UpdateLanguagePackMulti(benchmark::State& state) {
  test_support::bench::PrepareUploadBench();

  const size_t per_link = test_support::bench::EnvOr("DISPLAY_BENCH_DEVICES", 50);
  const size_t pack_size = test_support::bench::EnvOr("DISPLAY_BENCH_MIB", 32) << 20;
  servicetest::StoppedFirst<settingstest::SettingsGraph> graph;
  ruvo::display::UpdateLanguagePackMultiRequest req;
  auto connected = test_support::bench::ConnectUploadDevices(graph.link, per_link, kFirstID);
  if (!connected.ok()) {
    state.SkipWithError(connected.status().ToString().c_str());
    return;
  }
  std::vector<std::unique_ptr<simdev::SimDevice>> devices = std::move(*connected);
  for (const auto& d : devices) {
    req.add_deviceids(d->id());
  }

  // The baseline's copy of the bytes is made before the idle size is taken,
  // the request's after: the request is the client's, part of the call.
  std::vector<uint8_t> baseline(pack_size);
  for (size_t i = 0; i < baseline.size(); ++i) {
    baseline[i] = static_cast<uint8_t>(i * 31 % 253);
  }
  const size_t idle = test_support::bench::StatusBytes("VmRSS:");
  test_support::bench::ResetPeak();
  req.set_data(std::string(baseline.begin(), baseline.end()));

  double call_s = 0;
  grpc::Status status;
  for (auto _ : state) {
    ruvo::display::UpdateLanguagePackMultiResponse resp;
    grpc::ClientContext ctx;
    const auto t0 = Clock::now();
    status = graph.display->UpdateLanguagePackMulti(&ctx, req, &resp);
    call_s = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const size_t peak = test_support::bench::StatusBytes("VmHWM:");
  if (!status.ok()) {
    state.SkipWithError(status.error_message().c_str());
    return;
  }
  // The same request with no device: the gRPC transfer of the pack, its
  // parse and the answer, with nothing sent to a device.
  req.clear_deviceids();
  double grpc_s = 0;
  {
    ruvo::display::UpdateLanguagePackMultiResponse resp;
    grpc::ClientContext ctx;
    const auto t0 = Clock::now();
    graph.display->UpdateLanguagePackMulti(&ctx, req, &resp).error_code();
    grpc_s = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  size_t complete = 0;
  const uint64_t digest = devices.front()->Tally(proto::packet::Command::KX_CMD_UPDATE_RESOURCE).digest;
  for (const auto& d : devices) {
    const simdev::RequestTally tally = d->Tally(proto::packet::Command::KX_CMD_UPDATE_RESOURCE);
    complete += tally.count == 1 && tally.bytes == pack_size && tally.digest == digest;
  }
  const double growth_mib = (static_cast<double>(peak) - static_cast<double>(idle)) / (1 << 20);
  const size_t fragments = (pack_size + kUploadFragment - 1) / kUploadFragment;
  const size_t wire = pack_size + fragments * (proto::packet::kHeaderSize + 16);
  const double bare_s = test_support::bench::BareWriteSeconds(devices.size(), baseline, wire, kUploadFragment, kUploadWriterThreads,
                                                              kUploadReaderThreads);
  const double cipher_s = test_support::bench::CipherSeconds(per_link, per_link, baseline, kUploadFragment,
                                                             kUploadWriterThreads, kUploadReaderThreads);

  state.counters["devices"] = static_cast<double>(devices.size());
  state.counters["identical"] = static_cast<double>(complete);
  state.counters["call_s"] = call_s;
  state.counters["bare_s"] = bare_s;
  state.counters["time_ratio"] = call_s / bare_s;  // goal <= 3
  state.counters["cipher_s"] = cipher_s;
  state.counters["grpc_s"] = grpc_s;
  state.counters["floor_ratio"] = call_s / (grpc_s + bare_s + cipher_s);
  state.counters["rss_growth_MiB"] = growth_mib;
  state.counters["growth_in_packs"] = growth_mib / static_cast<double>(pack_size >> 20);
  state.counters["content_x_devices_MiB"] = static_cast<double>((pack_size >> 20) * devices.size());
}

}  // namespace

BENCHMARK(BM_UpdateLanguagePackMulti)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();

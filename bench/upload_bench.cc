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
// sockets by as many threads as the device I/O pool has, read by as many
// threads as the simulated devices have. Goal: upload <= 2 x bare. The
// packet cipher and TLS are not optional, so the run also times their work
// on the same bytes with the same threads (cipher_s): bare_s + cipher_s is
// what the transfer cannot go below here, and floor_ratio the upload over it.
//
// UPLOAD_BENCH_DEVICES sets the devices per link (default 200);
// UPLOAD_BENCH_MIB the image size (default 64).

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
#include "support/bench/bare_upload.h"
#include "support/bench/loopback.h"
#include "support/bench/process.h"
#include "support/link/link_graph.h"
#include "support/simdev/sim_device.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirstID = 30000;
using test_support::bench::kUploadFragment;
using test_support::bench::kUploadReaderThreads;
using test_support::bench::kUploadWriterThreads;

void BM_UpgradeFirmwareMulti(benchmark::State& state) {
  test_support::bench::PrepareUploadBench();

  const size_t per_link = test_support::bench::EnvOr("UPLOAD_BENCH_DEVICES", 200);
  const size_t image_size = test_support::bench::EnvOr("UPLOAD_BENCH_MIB", 64) << 20;
  linktest::LinkGraph graph;
  proto::command::multi::ConnTable targets;
  auto connected = test_support::bench::ConnectUploadDevices(graph, per_link, kFirstID);
  if (!connected.ok()) {
    state.SkipWithError(connected.status().ToString().c_str());
    return;
  }
  std::vector<std::unique_ptr<simdev::SimDevice>> devices = std::move(*connected);
  for (uint32_t id : graph.table.GetDeviceIDList()) {
    auto conn = graph.table.GetConn(id);
    if (conn.ok()) {
      targets.emplace(id, *conn);
    }
  }
  proto::command::device::DefaultDeviceHandler handler(graph.async);

  const size_t idle = test_support::bench::StatusBytes("VmRSS:");
  test_support::bench::ResetPeak();
  std::vector<uint8_t> bytes(image_size);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 31 % 253);
  }
  std::vector<uint8_t> baseline_image = bytes;  // for the bare run, allocated before the peak is reset
  proto::packet::SharedBytes image(std::move(bytes));
  test_support::bench::ResetPeak();
  const size_t with_image = test_support::bench::StatusBytes("VmRSS:");

  double upload_s = 0;
  size_t failed = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    failed = handler.UpgradeFirmwareMulti(targets, image).size();
    upload_s = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const size_t peak = test_support::bench::StatusBytes("VmHWM:");
  // The baseline image copy counts in neither figure: growth is the peak
  // over the idle size with both copies, less the baseline's copy.
  const double growth_mib = (static_cast<double>(peak) - static_cast<double>(idle) - image_size) / (1 << 20);
  const size_t fragments = (image_size + kUploadFragment - 1) / kUploadFragment;
  const size_t wire = image_size + fragments * (proto::packet::kHeaderSize + 16);
  const double bare_s = test_support::bench::BareWriteSeconds(targets.size(), baseline_image, wire, kUploadFragment,
                                                              kUploadWriterThreads, kUploadReaderThreads);

  const double cipher_s = test_support::bench::CipherSeconds(per_link, per_link, baseline_image, kUploadFragment,
                                                             kUploadWriterThreads, kUploadReaderThreads);

  state.counters["devices"] = static_cast<double>(targets.size());
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["upload_s"] = upload_s;
  state.counters["bare_s"] = bare_s;
  state.counters["time_ratio"] = upload_s / bare_s;  // goal <= 2
  state.counters["cipher_s"] = cipher_s;
  state.counters["floor_ratio"] = upload_s / (bare_s + cipher_s);
  state.counters["rss_growth_MiB"] = growth_mib;
  state.counters["rss_budget_MiB"] = static_cast<double>(image_size >> 20) + 2.0 * targets.size();
  state.counters["image_in_rss_MiB"] = (static_cast<double>(with_image) - idle) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_UpgradeFirmwareMulti)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();

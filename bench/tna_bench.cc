// BM_GetTNALog: TNA.GetTNALog of 100,000 extended log records through gRPC
// (TLS) against the EventHandler's GetTNALog alone (the same device, link and
// records, no gRPC) in the same run. One simulated device over plain TCP
// answers the one page in 8 KiB fragments. Counters: the medians of 5 calls
// each, records per second of both, and ratio = grpc records/s over direct
// records/s (goal >= 0.5).

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/bench/process.h"
#include "support/event/event_bytes.h"
#include "support/settings/settings_graph.h"

namespace {

using Clock = std::chrono::steady_clock;
using proto::packet::Command;
namespace api = ruvo::tna;

// The one simulated device connects with this ID, and both timed paths address it.
constexpr uint32_t kDeviceID = 20000;
constexpr uint32_t kRecords = 100000;
// Each round times the direct call and then the gRPC call, so the two alternate; every round
// counts, with none dropped as a warm-up.
constexpr int kRounds = 5;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Builds the whole scripted reply: kRecords extended records, with IDs from 1, joined in order.
// Each record's time, event code (0x1300 plus id mod 8), user (id 1234 gives "user234") and key (1
// plus id mod 16) follow from its ID.
simdev::Bytes Log() {
  simdev::Bytes out;
  for (uint32_t id = 1; id <= kRecords; ++id) {
    simdev::Bytes r = eventtest::ExtRecord(id)
                          .Info(1700000000 + id, kDeviceID, 0x1300 | (id % 8))
                          .User("user" + std::to_string(id % 1000))
                          .Key(1 + id % 16)
                          .Build();
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

void BM_GetTNALog(benchmark::State& state) {
  test_support::bench::PrepareDeviceBench();
  for (auto _ : state) {
    servicetest::StoppedFirst<settingstest::SettingsGraph> graph;
    simdev::Options o;
    o.id = kDeviceID;
    o.record = false;
    // Caps the device's packets at 8 KiB, the size the fragment count below divides by.
    o.max_packet_size = 8192;
    auto dev = graph.link.ConnectDevice(o, std::chrono::seconds(20), &test_support::bench::SimDevicePool());
    if (!dev.ok()) {
      state.SkipWithError("cannot connect the device");
      return;
    }
    simdev::Reply reply;
    reply.payload = Log();
    // Ceiling division, so a partial last fragment still counts; for example, 20,000 bytes give 3
    // fragments.
    reply.fragments = static_cast<int>((reply.payload.size() + 8191) / 8192);
    (*dev)->Script(Command::KX_CMD_GET_LOG_EXT, reply);
    // The direct path needs the gateway's own connection to the device, so this lookup comes after
    // the device has connected.
    auto conn = graph.manager.GetConn(kDeviceID);
    if (!conn.ok()) {
      state.SkipWithError("no connection");
      return;
    }

    std::vector<double> grpc_ms, direct_ms;
    for (int i = 0; i < kRounds; ++i) {
      auto t0 = Clock::now();
      auto records = graph.event_handler.GetTNALog(*conn, kDeviceID, 0, kRecords);
      direct_ms.push_back(Millis(Clock::now() - t0));
      // A failed call or a short record count ends the run with an error, so no counters are set.
      if (!records.ok() || records->size() != kRecords) {
        state.SkipWithError("EventHandler.GetTNALog failed");
        return;
      }

      api::GetTNALogRequest req;
      req.set_deviceid(kDeviceID);
      req.set_maxnumoflog(kRecords);
      api::GetTNALogResponse resp;
      grpc::ClientContext ctx;
      t0 = Clock::now();
      grpc::Status s = graph.tna->GetTNALog(&ctx, req, &resp);
      grpc_ms.push_back(Millis(Clock::now() - t0));
      if (!s.ok() || resp.tnaevents_size() != static_cast<int>(kRecords)) {
        state.SkipWithError(("GetTNALog failed: " + s.error_message()).c_str());
        return;
      }
    }
    const double g = test_support::bench::Median(grpc_ms);
    const double d = test_support::bench::Median(direct_ms);
    state.counters["grpc_ms"] = g;
    state.counters["direct_ms"] = d;
    // Converts milliseconds to a rate: 100,000 records in 500 ms give 200,000 records per second.
    state.counters["grpc_records_per_s"] = kRecords / g * 1e3;
    state.counters["direct_records_per_s"] = kRecords / d * 1e3;
    // Because both paths move the same record count, d over g equals the gRPC rate over the direct
    // rate. It reports 0 when g is zero.
    state.counters["ratio"] = g > 0 ? d / g : 0;
  }
}
// Runs one iteration only, because the kRounds loop inside supplies the repeats.
BENCHMARK(BM_GetTNALog)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

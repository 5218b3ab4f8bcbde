// RS485.SetConfigMulti and Wiegand.SetConfigMulti to 1,000 simulated devices
// against Device.RebootMulti to the same devices, measured in the same run
// (gRPC client over TLS → wrapper → implementation → fan-out on the device
// link → simulated devices over plain TCP with the packet cipher).
//
// RS485.SetConfigMulti is a read-modify-write on every device (one read of
// the RS-485 blocks, one write of the changed bytes: two round trips, each
// carrying 1,092 bytes); Wiegand.SetConfigMulti writes the two Wiegand blocks
// (4,920 bytes) built once and shared by every device; RebootMulti is one
// empty command per device.
//
// Counters: reboot_ms, rs485_ms, wiegand_ms (medians), rs485_ratio (goal:
// <= 3) and wiegand_ratio (goal: <= 2) against reboot_ms, and errors.

#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "proto/command/config/data/rs485.h"
#include "support/bench/process.h"
#include "support/config/config_payload.h"
#include "support/slave/slave_graph.h"
#include "util/conv/record.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::packet::Command;

constexpr uint32_t kFirstID = 20000;

using test_support::bench::Median;

simdev::Bytes RS485Reply() {
  proto::command::config::data::KXRS485Config c;
  c.NumOfChannels = 1;
  c.Channels[0].BaudRate = 9600;
  c.Channels[0].NumOfDevice = 2;
  return test_support::config::ConfigPayload(
      {{proto::command::config::data::kRS485ConfigMask, util::conv::ToBytes(c)}});
}

ruvo::wiegand::WiegandFormat Format(uint32_t id) {
  ruvo::wiegand::WiegandFormat f;
  f.set_formatid(id);
  f.set_length(26);
  f.add_idfields(std::string(26, '\1'));
  return f;
}

void BM_SetConfigMulti(benchmark::State& state) {
  test_support::bench::PrepareDeviceBench();
  const size_t devices = static_cast<size_t>(state.range(0));
  constexpr int kReps = 11;
  for (auto _ : state) {
    auto graph = std::make_unique<servicetest::StoppedFirst<slavetest::SlaveGraph>>();
    std::vector<std::unique_ptr<simdev::SimDevice>> sims;
    const simdev::Bytes rs485 = RS485Reply();
    for (size_t i = 0; i < devices; ++i) {
      simdev::Options o;
      o.id = kFirstID + static_cast<uint32_t>(i);
      o.record = false;
      auto sim = graph->link.ConnectDevice(o, 10s, &test_support::bench::SimDevicePool());
      if (!sim.ok()) {
        state.SkipWithError("devices did not connect");
        return;
      }
      (*sim)->Script(Command::KX_CMD_GET_CONFIG, {.payload = rs485});
      sims.push_back(std::move(*sim));
    }
    ruvo::device::RebootMultiRequest reboot;
    ruvo::rs485::SetConfigMultiRequest rs;
    ruvo::wiegand::SetConfigMultiRequest wg;
    for (size_t i = 0; i < devices; ++i) {
      const uint32_t id = kFirstID + static_cast<uint32_t>(i);
      reboot.add_deviceids(id);
      rs.add_deviceids(id);
      wg.add_deviceids(id);
    }
    ruvo::rs485::RS485Channel* ch = rs.mutable_config()->add_channels();
    ch->set_mode(ruvo::rs485::MASTER);
    ch->set_baudrate(38400);
    *wg.mutable_config()->add_formats() = Format(7);
    *wg.mutable_config()->add_formats() = Format(9);

    uint64_t errors = 0;
    auto timed = [&](auto&& call) {
      grpc::ClientContext ctx;
      const auto s0 = Clock::now();
      errors += call(&ctx).ok() ? 0 : 1;
      return std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
    };
    std::vector<double> reboot_ms, rs485_ms, wiegand_ms;
    // The three calls take turns, so all see the same machine; the first
    // round warms up.
    for (int rep = 0; rep <= kReps; ++rep) {
      const double r = timed([&](grpc::ClientContext* ctx) {
        ruvo::device::RebootMultiResponse resp;
        return graph->device->RebootMulti(ctx, reboot, &resp);
      });
      const double s = timed([&](grpc::ClientContext* ctx) {
        ruvo::rs485::SetConfigMultiResponse resp;
        return graph->rs485->SetConfigMulti(ctx, rs, &resp);
      });
      const double w = timed([&](grpc::ClientContext* ctx) {
        ruvo::wiegand::SetConfigMultiResponse resp;
        return graph->wiegand->SetConfigMulti(ctx, wg, &resp);
      });
      if (rep > 0) {
        reboot_ms.push_back(r);
        rs485_ms.push_back(s);
        wiegand_ms.push_back(w);
      }
    }
    const double r = Median(reboot_ms), s = Median(rs485_ms), w = Median(wiegand_ms);
    state.counters["reboot_ms"] = r;
    state.counters["rs485_ms"] = s;
    state.counters["wiegand_ms"] = w;
    state.counters["rs485_ratio"] = r > 0 ? s / r : 0;
    state.counters["wiegand_ratio"] = r > 0 ? w / r : 0;
    state.counters["errors"] = static_cast<double>(errors);
    sims.clear();
    graph.reset();
  }
}
BENCHMARK(BM_SetConfigMulti)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

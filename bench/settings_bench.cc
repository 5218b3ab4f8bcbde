// Settings writes to many devices against RebootMulti to the same devices,
// measured in the same run over the same gRPC server and device link.
//
// BM_SettingsMulti/<devices>: median of
//   action_ms: TriggerAction.SetConfigMulti of a full 128-item table (each
//              device gets its own 6 KiB copy, its zero device IDs filled);
//   status_ms: Status.SetConfigMulti (one 740-byte payload shared by all);
//   time_ms:   Time.SetConfigMulti with a time zone every device lacks (per
//              device a read of its 808-byte system block, then a write of it);
//   reboot_ms: Device.RebootMulti (the baseline);
// and the ratios action_ratio (goal <= 4), status_ratio (goal <= 2) and
// time_ratio (goal <= 4).

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "gateway/service/action/action.h"
#include "gateway/service/device/device.h"
#include "gateway/service/status/status.h"
#include "gateway/service/time/time.h"
#include "orvelin/service/device/device.grpc.pb.h"
#include "support/bench/process.h"
#include "support/settings/settings_graph.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirstID = 20000;
constexpr int kReps = 9;

// The settings services and the Device service on one graph.
struct BenchGraph : servicetest::ConfigGraph {
  BenchGraph() {
    AddService(gateway::service::device::NewDeviceService(device_impl));
    AddService(gateway::service::action::NewActionService(action_impl));
    AddService(gateway::service::status::NewStatusService(status_impl));
    AddService(gateway::service::time::NewTimeService(time_impl));
    Start();
  }
  gateway::service::device::impl::DefaultDeviceImpl device_impl{manager, link.conn_cmd, device_handler, config};
  gateway::service::action::impl::DefaultActionImpl action_impl{manager, config};
  gateway::service::status::impl::DefaultStatusImpl status_impl{manager, config};
  gateway::service::time::impl::DefaultTimeImpl time_impl{manager, device_handler, config};
};

using test_support::bench::Median;

ruvo::action::TriggerActionConfig FullTable() {
  ruvo::action::TriggerActionConfig config;
  for (int i = 0; i < 128; ++i) {
    auto* item = config.add_triggeractions();
    item->mutable_trigger()->set_type(ruvo::action::TRIGGER_EVENT);
    item->mutable_trigger()->mutable_event()->set_eventcode(0x1000 + i);
    item->mutable_action()->set_type(ruvo::action::ACTION_RELAY);
    item->mutable_action()->mutable_relay()->set_relayindex(i % 4);
    item->mutable_action()->mutable_relay()->mutable_signal()->set_count(3);
  }
  return config;
}

void BM_SettingsMulti(benchmark::State& state) {
  test_support::bench::PrepareDeviceBench();
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    auto graph = std::make_unique<servicetest::StoppedFirst<BenchGraph>>();
    std::vector<std::unique_ptr<simdev::SimDevice>> devices;
    for (size_t i = 0; i < n; ++i) {
      simdev::Options o;
      o.id = kFirstID + static_cast<uint32_t>(i);
      o.record = false;
      o.block_store = true;
      auto sim = graph->link.ConnectDevice(o, 10s, &test_support::bench::SimDevicePool());
      if (!sim.ok()) {
        state.SkipWithError("devices did not connect");
        return;
      }
      (*sim)->StoreBlock(proto::packet::Command::KX_CMD_GET_CONFIG, o.id, 0x2, simdev::Bytes(808, 0));
      devices.push_back(std::move(*sim));
    }
    auto channel = graph->NewChannel();
    auto device = ruvo::device::Device::NewStub(channel);
    auto action = ruvo::action::TriggerAction::NewStub(channel);
    auto status = ruvo::status::Status::NewStub(channel);
    auto time = ruvo::time::Time::NewStub(channel);

    ruvo::device::RebootMultiRequest reboot;
    ruvo::action::SetConfigMultiRequest table;
    ruvo::status::SetConfigMultiRequest signals;
    ruvo::time::SetConfigMultiRequest zone;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t id = kFirstID + static_cast<uint32_t>(i);
      reboot.add_deviceids(id);
      table.add_deviceids(id);
      signals.add_deviceids(id);
      zone.add_deviceids(id);
    }
    *table.mutable_config() = FullTable();
    for (int s = 0; s < 15; ++s) {
      auto* led = signals.mutable_config()->add_ledstate();
      led->set_devicestatus(static_cast<ruvo::status::DeviceStatus>(s));
      led->add_signals()->set_duration(500);
    }

    uint64_t errors = 0;
    auto timed = [&](auto&& call) {
      grpc::ClientContext ctx;
      const auto t0 = Clock::now();
      errors += call(&ctx).ok() ? 0 : 1;
      return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    std::vector<double> reboot_ms, action_ms, status_ms, time_ms;
    // The calls take turns, so all see the same machine; the first round warms up.
    for (int rep = 0; rep <= kReps; ++rep) {
      ruvo::device::RebootMultiResponse r1;
      ruvo::action::SetConfigMultiResponse r2;
      ruvo::status::SetConfigMultiResponse r3;
      ruvo::time::SetConfigMultiResponse r4;
      zone.mutable_config()->set_timezone(3600 * (rep + 1));  // differs from every stored zone
      const double a = timed([&](grpc::ClientContext* c) { return device->RebootMulti(c, reboot, &r1); });
      const double b = timed([&](grpc::ClientContext* c) { return action->SetConfigMulti(c, table, &r2); });
      const double d = timed([&](grpc::ClientContext* c) { return status->SetConfigMulti(c, signals, &r3); });
      const double e = timed([&](grpc::ClientContext* c) { return time->SetConfigMulti(c, zone, &r4); });
      if (rep > 0) {
        reboot_ms.push_back(a);
        action_ms.push_back(b);
        status_ms.push_back(d);
        time_ms.push_back(e);
      }
    }
    const double base = Median(reboot_ms);
    state.counters["reboot_ms"] = base;
    state.counters["action_ms"] = Median(action_ms);
    state.counters["status_ms"] = Median(status_ms);
    state.counters["action_ratio"] = Median(action_ms) / base;
    state.counters["status_ratio"] = Median(status_ms) / base;
    state.counters["time_ms"] = Median(time_ms);
    state.counters["time_ratio"] = Median(time_ms) / base;
    state.counters["errors"] = static_cast<double>(errors);
  }
}
BENCHMARK(BM_SettingsMulti)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

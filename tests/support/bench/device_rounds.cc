/*
 * Drives simulated devices through a running gateway, one round per Run. The constructor opens the
 * accept filter, a StatusCounter and a RealtimeSubscriber (and, with a master, the master's
 * subscriptions), and ready_ records whether that all worked. Run dials every device, waits for
 * the status counter, switches monitoring on, pushes events and waits for the realtime counter,
 * then drops the devices and waits for disconnections. The counters add up over every round, so
 * Run always works from their values at its start and never from zero.
 */
#include "support/bench/device_rounds.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "support/proc/proc_status.h"
#include "support/simdev/sim_device.h"

namespace test_support::bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Device i (from 0) uses TLS when i % 4 == 3, so IDs 4, 8, 12 and so on.
constexpr int kTlsEvery = 4;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// `command(id)` for IDs 1..n, `in_flight` at a time; whether all succeeded.
bool ForEachDevice(int n, int in_flight, const std::function<bool(uint32_t)>& command) {
  // Each worker takes the next ID from the shared counter until it passes n, so each ID runs once.
  // A failure only clears ok and never stops the other IDs. With in_flight of 0 no thread runs and
  // the result is true.
  std::atomic<uint32_t> next{1};
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < in_flight; ++t) {
    threads.emplace_back([&] {
      for (uint32_t id = next++; id <= static_cast<uint32_t>(n); id = next++) {
        if (!command(id)) {
          ok = false;
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  return ok;
}

// True only when a reply came and it carries no error.
bool Answered(const std::optional<ruvo::master::CommandResponse>& answer) {
  return answer.has_value() && !mastertest::ErrorOf(*answer).has_value();
}

}  // namespace

DeviceRounds::DeviceRounds(const GatewayProcess& gateway, std::shared_ptr<grpc::Channel> channel,
                           mastertest::FakeMaster* master, RoundOptions options)
    : gateway_(gateway),
      master_(master),
      options_(options),
      connect_(ruvo::connect::Connect::NewStub(channel)),
      event_(ruvo::event::Event::NewStub(channel)) {
  ruvo::connect::SetAcceptFilterRequest req;
  req.mutable_filter()->set_allowall(true);
  ruvo::connect::SetAcceptFilterResponse resp;
  grpc::ClientContext ctx;
  // When this fails the streams stay unopened and ready_ stays false.
  if (!connect_->SetAcceptFilter(&ctx, req, &resp).ok()) {
    return;
  }
  // Status queue of 4 * devices + 1000, which is 21,000 for the default 5,000 devices.
  status_ = std::make_unique<StatusCounter>(*connect_, 4 * options_.devices + 1000);
  // The empty device list and a want of 0 read every device's events until the stream ends, within
  // a 24 h deadline.
  log_ = std::make_unique<RealtimeSubscriber>(event_.get(), 100000, std::vector<uint32_t>{}, 0, 24h);
  // Without a master only the gRPC set-up above has to succeed.
  ready_ = master_ == nullptr || SubscribeMaster();
}

DeviceRounds::~DeviceRounds() = default;

bool DeviceRounds::SubscribeMaster() {
  mastertest::FakeMaster& master = *master_;
  if (!master.WaitForCommandStream(30s)) {
    return false;
  }
  master.KeepItems(false);
  ruvo::event::SubscribeRealtimeLogRequest log;
  log.set_queuesize(100000);
  ruvo::connect::SubscribeStatusRequest status;
  status.set_queuesize(100000);
  // Both subscriptions must be answered without error and the master must see its two channels
  // open.
  return Answered(master.Call(log, 10s)) && Answered(master.Call(status, 10s)) && master.WaitForOpenChannels(2, 10s);
}

bool DeviceRounds::EnableMonitoring() {
  ruvo::event::EnableMonitoringMultiRequest multi;
  for (int i = 1; i <= options_.devices; ++i) {
    multi.add_deviceids(static_cast<uint32_t>(i));
  }
  ruvo::event::EnableMonitoringMultiResponse resp;
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 120s);
  // A per-device error in the multi reply fails the whole step, just as a failed call does.
  if (!event_->EnableMonitoringMulti(&ctx, multi, &resp).ok() || resp.deviceerrors_size() != 0) {
    return false;
  }
  mastertest::FakeMaster* master = master_;
  // Then one EnableMonitoring per device, with commands_in_flight of them at once.
  return ForEachDevice(options_.devices, options_.commands_in_flight, [&](uint32_t id) {
    ruvo::event::EnableMonitoringRequest req;
    req.set_deviceid(id);
    if (master != nullptr) {
      return Answered(master->Call(req, 30s));
    }
    ruvo::event::EnableMonitoringResponse one;
    grpc::ClientContext call;
    call.set_deadline(std::chrono::system_clock::now() + 30s);
    return event_->EnableMonitoring(&call, req, &one).ok();
  });
}

int64_t DeviceRounds::ListedConnected() {
  ruvo::connect::GetDeviceListResponse resp;
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 30s);
  if (!connect_->GetDeviceList(&ctx, {}, &resp).ok()) {
    return -1;
  }
  int64_t n = 0;
  for (const auto& info : resp.deviceinfos()) {
    // Only TCP_CONNECTED and TLS_CONNECTED entries count.
    n += info.status() == ruvo::connect::TCP_CONNECTED || info.status() == ruvo::connect::TLS_CONNECTED;
  }
  return n;
}

RoundResult DeviceRounds::Run(const std::function<void()>& at_peak) {
  const int n = options_.devices;
  RoundResult result;
  // Devices still listed as connected from an earlier round whose
  // disconnection was lost report no new connection either.
  const int64_t listed = ListedConnected();
  // Example: the counter stands at 10,000 after two rounds and n is 5,000. With nothing listed the
  // target is 15,000; with 200 still listed it is 14,800, because those 200 report no new
  // connection. A failed listing (-1) is treated as 0, but it also makes all_in false.
  const int64_t connected_from = status_->connected() + n - std::max<int64_t>(listed, 0);
  const int64_t disconnected_from = status_->disconnected();
  // The gateway's descriptor count before dialling, which is the baseline for the leaving phase.
  const int descriptors = OpenDescriptors(gateway_.pid());
  std::vector<std::unique_ptr<simdev::SimDevice>> sims;
  const auto t0 = Clock::now();
  bool dialled = true;
  // Dialling stops at the first failed connect. The devices made so far are kept and closed with
  // the rest.
  for (int i = 0; i < n && dialled; ++i) {
    simdev::Options o;
    o.id = static_cast<uint32_t>(i + 1);
    o.type = 7;
    o.tls = i % kTlsEvery == kTlsEvery - 1;
    o.record = false;
    o.io_timeout_ms = 30000;
    sims.push_back(std::make_unique<simdev::SimDevice>(o, options_.pool));
    dialled = sims.back()->Connect(gateway_.port(o.tls)).ok();
  }
  result.all_in = dialled && listed >= 0 && status_->AwaitConnected(connected_from, absl::Seconds(300));
  result.connect_s = Seconds(Clock::now() - t0);
  // Monitoring is only tried once every device is in.
  result.monitored = result.all_in && EnableMonitoring();

  const int64_t got_before = log_->got();
  for (auto& sim : sims) {
    sim->PushEvents(EventBatch(sim->id(), static_cast<int>(options_.events)), 0, 1, options_.events_per_second);
  }
  // Until every event is in, or none has come for 5 s (the rest was lost).
  const int64_t want = got_before + int64_t{n} * options_.events;
  int64_t seen = -1;
  // Any change in the count restarts the 5 s quiet window.
  for (auto progress_at = Clock::now(); log_->got() < want && Clock::now() - progress_at < 5s;) {
    std::this_thread::sleep_for(10ms);
    if (log_->got() != seen) {
      seen = log_->got();
      progress_at = Clock::now();
    }
  }
  // Counted from this round's starting value, not in total.
  result.events = log_->got() - got_before;
  if (at_peak) {
    at_peak();
  }

  const auto t_leave = Clock::now();
  // Destroying the devices closes their connections, all at about the same time.
  sims.clear();
  // Every device reported gone; or, when disconnections were lost, every
  // device socket closed and no report for 5 s.
  const int64_t gone = disconnected_from + n;
  // Each pass waits up to 1 s for the full count. If that does not come but the gateway's
  // descriptors are back at the baseline, one more report within 5 s means some are still coming,
  // and silence means the round is out. The loop gives up after 300 s.
  for (auto end = t_leave + 300s; !result.all_out && Clock::now() < end;) {
    if (status_->AwaitDisconnected(gone, absl::Seconds(1))) {
      result.all_out = true;
    } else if (OpenDescriptors(gateway_.pid()) <= descriptors) {
      const int64_t reported = status_->disconnected();
      result.all_out = !status_->AwaitDisconnected(reported + 1, absl::Seconds(5));
    }
  }
  result.leave_s = Seconds(Clock::now() - t_leave);
  // A failed listing (-1) is recorded as 0.
  result.unreported = std::max<int64_t>(0, ListedConnected());
  return result;
}

}  // namespace test_support::bench

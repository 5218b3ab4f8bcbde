// The master link under load: a gateway in-process with its production
// wiring (device server, DeviceManager, service implementations, gRPC API
// over TLS, master link) under a fake master over mutual TLS, with simulated
// devices in the same process (support/master/master_gateway.h). Every road
// through the master is measured against the same call through the
// gateway's own gRPC API in the same run, on the same devices; the two take
// turns (the order alternating between rounds) so that both see the same
// machine.
//
// BM_GetInfo/<in flight>: Device.GetInfo on 100 plain-TCP devices
// (round-robin), closed loops of <in flight> callers for 1.5 s per road and
// round, 5 rounds: the wrapped GetInfoRequest, each answer's arrival at the
// master sending the next command (a master reacting to its stream; its
// latency runs from the send to the answer's arrival), against blocking gRPC
// calls from as many threads. Counters: master_per_s, direct_per_s,
// per_s_ratio = master / direct (goal >= 0.9), master_p50_us, direct_p50_us,
// p50_ratio = master / direct (goal <= 1.2): medians over the rounds, with
// the lowest and highest ratio of a round (_min, _max).
//
// BM_RealtimeLog: 200 devices (half TLS) with monitoring enabled push their
// events at the pace of event_bench (120,000 events/s in all, 2,048 each)
// into one subscription of queueSize 100,000: a wrapped SubscribeRealtimeLog
// whose events come up on InitLogChan, against the gRPC SubscribeRealtimeLog
// stream; 2 rounds. Rate: events received over the time from the first push
// to the last event. Counters: master_per_s, direct_per_s, ratio (goals:
// master >= 100,000/s with master_lost = 0, ratio >= 0.8). flat_*: the same
// with the devices pushing as fast as the sockets take them, 384 events each
// (all fit the queue, so the rate is what the channel or stream carries),
// and the floors of the channel in this process: flat_bare_channel_per_s, a
// bare client stream of ready events to the same fake master written from a
// completion queue's thread as the link writes them,
// flat_bare_blocking_channel_per_s the same with blocking writes,
// flat_floor_ratio = flat master / bare stream.
//
// BM_EnrollMulti: User.EnrollMulti of 1,000 users (2 cards, 2 fingers, a
// name and a PIN each) to 100 plain-TCP devices, 31 rounds, in memory that
// earlier calls freed (as a running gateway keeps it for reuse);
// master_transfer_ms and direct_transfer_ms: the same request without
// devices (its transfer, parse and answer), 11 rounds; aa_time_ratio and
// aa_time_ratio_rounds: the gRPC call against itself in the same turns, the
// resolution this machine allows.
// BM_LanguagePack: Display.UpdateLanguagePackMulti of a 32 MiB pack to 50
// plain-TCP and 50 TLS devices, 3 rounds. A call is timed from its send to
// its answer; memory as display_bench measures it: the peak resident size
// from the request's making to the answer over the resident size before,
// with freed memory returned to the system first so that neither road
// reuses what the other left. Counters: master_s, direct_s, time_ratio =
// master / direct of the medians (goal <= 1.1), time_ratio_rounds the median
// of the rounds' own ratios, with their range (_min, _max), time_ratio_best
// the fastest call's over the fastest, and for the pack master_rss_MiB, direct_rss_MiB, rss_ratio (goal
// <= 1.1), and master_transfer_s, direct_transfer_s: the same request
// without devices (its transfer, parse and answer).
//
// BM_DeviceListStorm: 2,000 devices (half TLS) dial at once. Counters: lists
// (UpdateDeviceList calls the storm caused), list<i>_ms and list<i>_ids (when
// each came after the first dial, and how many IDs it held), last_complete
// (1 when the last holds every ID, ascending), all_connected_ms (the last
// connection's status change) and last_after_all_ms.
//
// MASTER_BENCH_DEVICES, MASTER_BENCH_EVENT_DEVICES, MASTER_BENCH_STORM,
// MASTER_BENCH_USERS and MASTER_BENCH_MIB size the run;
// MASTER_BENCH_ROUNDS, MASTER_BENCH_EVENT_ROUNDS, MASTER_BENCH_ENROLL_ROUNDS
// and MASTER_BENCH_UPLOAD_ROUNDS set the rounds.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "orvelin/service/device/device.grpc.pb.h"
#include "orvelin/service/display/display.grpc.pb.h"
#include "orvelin/service/event/event.grpc.pb.h"
#include "orvelin/service/master/master.grpc.pb.h"
#include "orvelin/service/user/user.grpc.pb.h"
#include "proto/config/config.h"
#include "proto/device/device_manager.h"
#include "proto/packet/packet.h"
#include "proto/socket/connection/connection_handler.h"
#include "support/bench/bare_upload.h"
#include "support/bench/device_replies.h"
#include "support/bench/process.h"
#include "support/bench/realtime.h"
#include "support/bench/users.h"
#include "support/master/master_gateway.h"
#include "support/wait/wait_for.h"
#include "absl/synchronization/notification.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::bench::EnvOr;
using test_support::bench::Median;

constexpr uint32_t kFirstID = 50000;
constexpr auto kRunFor = 1500ms;
constexpr auto kCallTimeout = 600s;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The gateway of the whole run, started at first use and never stopped.
mastertest::MasterGateway& Gateway() {
  static mastertest::MasterGateway* gateway = [] {
    test_support::bench::PrepareDeviceBench();
    auto* g = new mastertest::MasterGateway();
    // Bulk calls share the machine with their devices.
    proto::config::TimeoutConfig t;
    t.SetDefault();
    t.KeepAliveTimeout = 0;
    t.LongCmdTimeout = 600000;
    t.UpgradeCmdTimeout = 600000;
    proto::config::SetTimeoutConfig(t);
    if (absl::Status st = g->Start(); !st.ok()) {
      std::fprintf(stderr, "cannot start the gateway: %s\n", st.ToString().c_str());
      std::abort();
    }
    g->master().KeepItems(false);
    if (!g->master().WaitForCommandStream(20s)) {
      std::fprintf(stderr, "the master link did not start\n");
      std::abort();
    }
    return g;
  }();
  return *gateway;
}

size_t Connected() { return proto::socket::connection::GetConnectionHandler().GetDeviceIDList().size(); }

// Until no device is connected and the master has had no device list for
// 300 ms (the previous benchmark's devices gone, and reported).
void WaitQuiet(mastertest::FakeMaster& master) {
  test_support::WaitFor([] { return Connected() == 0; }, 60s);
  test_support::WaitFor(
      [&] {
        const auto lists = master.DeviceLists();
        return lists.empty() || absl::Now() - lists.back().at > absl::Milliseconds(300);
      },
      10s);
}

std::vector<uint32_t> IDs(const std::vector<std::unique_ptr<simdev::SimDevice>>& devices) {
  std::vector<uint32_t> ids;
  for (const auto& d : devices) {
    ids.push_back(d->id());
  }
  return ids;
}

// The answer carries `Resp` (not an ErrorResponse).
template <typename Resp>
bool Answered(const std::optional<ruvo::master::CommandResponse>& answer) {
  return answer.has_value() && answer->response().type_url() == "orvelin.sdk/" + Resp::descriptor()->full_name();
}

// The median of `v` and its range as counters `<name>`, `<name>_min`,
// `<name>_max`.
void RangeCounters(benchmark::State& state, const std::string& name, const std::vector<double>& v) {
  state.counters[name] = Median(v);
  state.counters[name + "_min"] = *std::min_element(v.begin(), v.end());
  state.counters[name + "_max"] = *std::max_element(v.begin(), v.end());
}

// --- Device.GetInfo -------------------------------------------------------------

// Closed loops of the master's: `slots` commands in flight, each answer
// sending its slot's next command from the thread that read it (a master
// reacting to its command stream; no thread of its waits for an answer).
// The latency of a command runs from its send to its answer's arrival.
template <typename Make, typename Check>
test_support::bench::LoopResult MasterLoops(mastertest::FakeMaster& master, int slots, Make make, Check check) {
  struct Slot {
    uint64_t k = 0;
    Clock::time_point sent;
    std::vector<double> us;
    uint64_t errors = 0;
  };
  std::vector<Slot> state(static_cast<size_t>(slots));
  std::atomic<bool> stop{false};
  std::atomic<int> active{slots};
  absl::Notification done;
  std::function<void(int)> next = [&](int s) {
    Slot& slot = state[static_cast<size_t>(s)];
    if (stop.load()) {
      if (active.fetch_sub(1) == 1) {
        done.Notify();
      }
      return;
    }
    slot.sent = Clock::now();
    const bool sent = master.Send(master.Command(make(s, slot.k++)), [&, s](ruvo::master::CommandResponse answer) {
      Slot& mine = state[static_cast<size_t>(s)];
      mine.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - mine.sent).count());
      mine.errors += check(answer) ? 0 : 1;
      next(s);
    });
    if (!sent) {
      ++slot.errors;
      if (active.fetch_sub(1) == 1) {
        done.Notify();
      }
    }
  };
  const auto t0 = Clock::now();
  for (int s = 0; s < slots; ++s) {
    next(s);
  }
  std::this_thread::sleep_for(kRunFor);
  stop = true;
  done.WaitForNotificationWithTimeout(absl::Seconds(30));
  const double secs = Seconds(t0);
  test_support::bench::LoopResult r;
  for (const Slot& slot : state) {
    r.us.insert(r.us.end(), slot.us.begin(), slot.us.end());
    r.errors += slot.errors;
  }
  r.per_s = static_cast<double>(r.us.size()) / secs;
  r.p50_us = Median(r.us);
  return r;
}

void BM_GetInfo(benchmark::State& state) {
  mastertest::MasterGateway& gw = Gateway();
  mastertest::FakeMaster& master = gw.master();
  const int in_flight = static_cast<int>(state.range(0));
  const size_t n = EnvOr("MASTER_BENCH_DEVICES", 100);
  const size_t rounds = EnvOr("MASTER_BENCH_ROUNDS", 5);
  WaitQuiet(master);
  auto connected =
      gw.ConnectDevices(mastertest::DeviceOptions(n, kFirstID, false), 60s, &test_support::bench::SimDevicePool());
  if (!connected.ok()) {
    state.SkipWithError(connected.status().ToString().c_str());
    return;
  }
  std::vector<std::unique_ptr<simdev::SimDevice>> devices = std::move(*connected);
  const simdev::Bytes factory = test_support::bench::FactoryReply();
  for (auto& d : devices) {
    d->Script(proto::packet::Command::KX_CMD_GET_CONFIG, {.payload = factory});
  }
  auto stub = ruvo::device::Device::NewStub(gw.channel());
  auto request = [&](int t, uint64_t k) {
    ruvo::device::GetInfoRequest req;
    req.set_deviceid(kFirstID + static_cast<uint32_t>((t + k * in_flight) % n));
    return req;
  };
  auto direct = [&](int t, uint64_t k) {
    grpc::ClientContext ctx;
    ruvo::device::GetInfoResponse resp;
    return stub->GetInfo(&ctx, request(t, k), &resp).ok() && resp.has_info();
  };
  auto via_master = [&](int t, uint64_t k) {
    return Answered<ruvo::device::GetInfoResponse>(master.Call(request(t, k), 10s));
  };
  auto master_loops = [&] {
    return MasterLoops(master, in_flight, request, [](const ruvo::master::CommandResponse& answer) {
      return Answered<ruvo::device::GetInfoResponse>(answer);
    });
  };
  // Warm the channel, the link and every device connection.
  for (size_t i = 0; i < n; ++i) {
    direct(0, i);
    via_master(0, i);
  }
  for (auto _ : state) {
    std::vector<double> master_per_s, direct_per_s, master_p50, direct_p50, rate_ratio, p50_ratio;
    uint64_t errors = 0;
    for (size_t round = 0; round < rounds; ++round) {
      test_support::bench::LoopResult m, d;
      if (round % 2 == 0) {
        d = test_support::bench::RunLoops(in_flight, kRunFor, direct);
        m = master_loops();
      } else {
        m = master_loops();
        d = test_support::bench::RunLoops(in_flight, kRunFor, direct);
      }
      errors += m.errors + d.errors;
      master_per_s.push_back(m.per_s);
      direct_per_s.push_back(d.per_s);
      master_p50.push_back(m.p50_us);
      direct_p50.push_back(d.p50_us);
      rate_ratio.push_back(m.per_s / d.per_s);
      p50_ratio.push_back(m.p50_us / d.p50_us);
    }
    state.counters["devices"] = static_cast<double>(n);
    state.counters["master_per_s"] = Median(master_per_s);
    state.counters["direct_per_s"] = Median(direct_per_s);
    state.counters["master_p50_us"] = Median(master_p50);
    state.counters["direct_p50_us"] = Median(direct_p50);
    RangeCounters(state, "per_s_ratio", rate_ratio);  // goal >= 0.9
    RangeCounters(state, "p50_ratio", p50_ratio);     // goal <= 1.2
    state.counters["errors"] = static_cast<double>(errors);
  }
}
BENCHMARK(BM_GetInfo)->Arg(1)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- Realtime events ------------------------------------------------------------

constexpr int kBatch = 64;
constexpr double kOfferedPerSecond = 120000;
constexpr auto kEventDeadline = 60s;

struct EventRun {
  double per_s = 0;
  int64_t lost = 0;
  double offered_per_s = 0;  // what the devices pushed: events over the time to the last push
};

void Push(const std::vector<std::unique_ptr<simdev::SimDevice>>& devices, int64_t per_device, double total_rate) {
  const double rate = total_rate / static_cast<double>(devices.size());
  for (const auto& d : devices) {
    d->PushEvents(test_support::bench::EventBatch(d->id(), kBatch), 0, per_device / kBatch, rate);
  }
}

// The rate at which the devices pushed `total` events from `t0`.
double WaitPushed(const std::vector<std::unique_ptr<simdev::SimDevice>>& devices, int64_t total,
                  Clock::time_point t0) {
  for (const auto& d : devices) {
    d->WaitPushed(kEventDeadline);
  }
  return static_cast<double>(total) / Seconds(t0);
}

// The gRPC stream: every event of every device.
EventRun DirectEvents(ruvo::event::Event::Stub* stub, const std::vector<std::unique_ptr<simdev::SimDevice>>& devices,
                      int64_t per_device, double rate) {
  const int64_t total = per_device * static_cast<int64_t>(devices.size());
  test_support::bench::RealtimeSubscriber sub(stub, 100000, {}, total,
                                              std::chrono::duration_cast<std::chrono::seconds>(2 * kEventDeadline));
  const auto t0 = Clock::now();
  Push(devices, per_device, rate);
  const double offered = WaitPushed(devices, total, t0);
  sub.Wait(t0 + kEventDeadline);
  const double secs = std::chrono::duration<double>(std::max(sub.last_at(), t0 + 1us) - t0).count();
  return {static_cast<double>(sub.got()) / secs, total - sub.got(), offered};
}

// The master's channel: a wrapped SubscribeRealtimeLog, its events counted
// by the fake master as InitLogChan brings them.
EventRun MasterEvents(mastertest::FakeMaster& master, const std::vector<std::unique_ptr<simdev::SimDevice>>& devices,
                      int64_t per_device, double rate) {
  const int64_t total = per_device * static_cast<int64_t>(devices.size());
  ruvo::event::SubscribeRealtimeLogRequest req;
  req.set_queuesize(100000);
  if (!Answered<ruvo::event::SubscribeRealtimeLogResponse>(master.Call(req, 10s)) ||
      !master.WaitForOpenChannels(1, 10s)) {
    return {0, total};
  }
  const int64_t before = static_cast<int64_t>(master.EventCount());
  auto got = [&] { return static_cast<int64_t>(master.EventCount()) - before; };
  const absl::Time t0 = absl::Now();
  const auto pushed_from = Clock::now();
  Push(devices, per_device, rate);
  const double offered = WaitPushed(devices, total, pushed_from);
  int64_t seen = -1;
  absl::Time progress_at = absl::Now();
  while (got() < total && absl::Now() - t0 < absl::FromChrono(kEventDeadline)) {
    std::this_thread::sleep_for(1ms);
    if (got() != seen) {
      seen = got();
      progress_at = absl::Now();
    } else if (absl::Now() - progress_at > absl::Seconds(1)) {
      break;
    }
  }
  const int64_t n = got();
  const double secs = absl::ToDoubleSeconds(std::max(master.LastEventAt(), t0 + absl::Microseconds(1)) - t0);
  master.EndChannels();
  master.WaitForOpenChannels(0, 10s);
  return {static_cast<double>(n) / secs, total - n, offered};
}

// The floors of the master's channel: a bare client stream of `count` ready
// events to the same fake master, one write at a time and hinted while more
// follow, as the link writes them: driven by a thread of its own waiting on
// a completion queue (as the link's channels are), or blocking on each
// write (`blocking`). Events per second until the last came.
double BareLogChannelPerSecond(mastertest::MasterGateway& gw, int64_t count, bool blocking) {
  mastertest::FakeMaster& master = gw.master();
  auto stub = ruvo::master::Master::NewStub(mastertest::GatewayChannel(gw.certs(), master.address()));
  ruvo::master::RealtimeEvent event;
  event.set_masterchanid("5f0c6f5e-2d3b-4c4e-9a7d-0b1c2d3e4f50");
  ruvo::event::EventLog* log = event.mutable_event();
  log->set_id(1);
  log->set_deviceid(kFirstID);
  log->set_eventcode(0x1000);
  log->set_userid("user");
  log->set_timestamp(1001);
  auto options = [count](int64_t i) {
    grpc::WriteOptions o;
    if (i + 1 < count) {
      o.set_buffer_hint();
    }
    return o;
  };
  const int64_t before = static_cast<int64_t>(master.EventCount());
  const absl::Time t0 = absl::Now();
  grpc::ClientContext ctx;
  ruvo::master::InitLogChanResponse resp;
  if (blocking) {
    std::unique_ptr<grpc::ClientWriter<ruvo::master::RealtimeEvent>> writer = stub->InitLogChan(&ctx, &resp);
    for (int64_t i = 0; i < count && writer->Write(event, options(i)); ++i) {
    }
    writer->WritesDone();
    writer->Finish().IgnoreError();
  } else {
    grpc::CompletionQueue cq;
    auto writer = stub->PrepareAsyncInitLogChan(&ctx, &resp, &cq);
    grpc::Status status;
    writer->StartCall(nullptr);
    writer->Finish(&status, &status);
    int64_t written = 0;
    void* tag;
    bool ok;
    while (cq.Next(&tag, &ok) && tag != &status) {
      if (tag == &ctx) {
        continue;  // half-closed: the master ends the call
      }
      if (!ok || written == count) {
        writer->WritesDone(&ctx);
        continue;
      }
      writer->Write(event, options(written), &event);
      ++written;
    }
    cq.Shutdown();
    while (cq.Next(&tag, &ok)) {
    }
  }
  test_support::WaitFor([&] { return static_cast<int64_t>(master.EventCount()) - before >= count; }, 30s);
  const double secs = absl::ToDoubleSeconds(std::max(master.LastEventAt(), t0 + absl::Microseconds(1)) - t0);
  const double got = static_cast<double>(static_cast<int64_t>(master.EventCount()) - before);
  master.WaitForOpenChannels(0, 10s);
  return got / secs;
}

void BM_RealtimeLog(benchmark::State& state) {
  mastertest::MasterGateway& gw = Gateway();
  mastertest::FakeMaster& master = gw.master();
  const size_t n = EnvOr("MASTER_BENCH_EVENT_DEVICES", 200);
  const size_t rounds = EnvOr("MASTER_BENCH_EVENT_ROUNDS", 2);
  WaitQuiet(master);
  auto connected =
      gw.ConnectDevices(mastertest::DeviceOptions(n, kFirstID, true), 60s, &test_support::bench::SimDevicePool());
  if (!connected.ok()) {
    state.SkipWithError(connected.status().ToString().c_str());
    return;
  }
  std::vector<std::unique_ptr<simdev::SimDevice>> devices = std::move(*connected);
  auto stub = ruvo::event::Event::NewStub(gw.channel());
  {
    ruvo::event::EnableMonitoringMultiRequest req;
    for (uint32_t id : IDs(devices)) {
      req.add_deviceids(id);
    }
    grpc::ClientContext ctx;
    ruvo::event::EnableMonitoringMultiResponse resp;
    if (!stub->EnableMonitoringMulti(&ctx, req, &resp).ok()) {
      state.SkipWithError("cannot enable monitoring");
      return;
    }
  }
  constexpr int64_t kPaced = 2048;
  constexpr int64_t kFlat = 6 * kBatch;
  for (auto _ : state) {
    std::vector<double> m_rate, d_rate, ratio, flat_m, flat_d, flat_ratio, flat_bare, flat_bare_blocking;
    int64_t m_lost = 0, d_lost = 0, flat_lost = 0;
    for (size_t round = 0; round < rounds; ++round) {
      EventRun m, d, fm, fd;
      if (round % 2 == 0) {
        d = DirectEvents(stub.get(), devices, kPaced, kOfferedPerSecond);
        m = MasterEvents(master, devices, kPaced, kOfferedPerSecond);
        fd = DirectEvents(stub.get(), devices, kFlat, 0);
        fm = MasterEvents(master, devices, kFlat, 0);
      } else {
        m = MasterEvents(master, devices, kPaced, kOfferedPerSecond);
        d = DirectEvents(stub.get(), devices, kPaced, kOfferedPerSecond);
        fm = MasterEvents(master, devices, kFlat, 0);
        fd = DirectEvents(stub.get(), devices, kFlat, 0);
      }
      m_rate.push_back(m.per_s);
      d_rate.push_back(d.per_s);
      ratio.push_back(m.per_s / d.per_s);
      flat_m.push_back(fm.per_s);
      flat_d.push_back(fd.per_s);
      flat_ratio.push_back(fm.per_s / fd.per_s);
      flat_bare.push_back(BareLogChannelPerSecond(gw, kFlat * static_cast<int64_t>(n), false));
      flat_bare_blocking.push_back(BareLogChannelPerSecond(gw, kFlat * static_cast<int64_t>(n), true));
      std::fprintf(stderr,
                   "round %zu: paced master %.0f/s (offered %.0f/s, lost %ld), direct %.0f/s (offered %.0f/s, lost "
                   "%ld); flat master %.0f/s (offered %.0f/s), direct %.0f/s (offered %.0f/s)\n",
                   round, m.per_s, m.offered_per_s, static_cast<long>(m.lost), d.per_s, d.offered_per_s,
                   static_cast<long>(d.lost), fm.per_s, fm.offered_per_s, fd.per_s, fd.offered_per_s);
      m_lost += m.lost;
      d_lost += d.lost;
      flat_lost += fm.lost + fd.lost;
    }
    state.counters["devices"] = static_cast<double>(n);
    state.counters["events"] = static_cast<double>(kPaced * static_cast<int64_t>(n));
    RangeCounters(state, "master_per_s", m_rate);  // goal >= 100,000
    RangeCounters(state, "direct_per_s", d_rate);
    RangeCounters(state, "ratio", ratio);  // goal >= 0.8
    state.counters["master_lost"] = static_cast<double>(m_lost);
    state.counters["direct_lost"] = static_cast<double>(d_lost);
    state.counters["flat_master_per_s"] = Median(flat_m);
    state.counters["flat_direct_per_s"] = Median(flat_d);
    RangeCounters(state, "flat_ratio", flat_ratio);
    state.counters["flat_bare_channel_per_s"] = Median(flat_bare);
    state.counters["flat_bare_blocking_channel_per_s"] = Median(flat_bare_blocking);
    state.counters["flat_floor_ratio"] = Median(flat_m) / Median(flat_bare);
    state.counters["flat_lost"] = static_cast<double>(flat_lost);
  }
}
BENCHMARK(BM_RealtimeLog)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- Bulk roads -----------------------------------------------------------------

// Times of `rounds` calls of each road, taking turns, and the resident
// size each added at its peak.
struct Turns {
  std::vector<double> master_s, direct_s, master_rss, direct_rss;
  uint64_t errors = 0;
};

// A road: Build() makes its request (the client's copy of the content), Call()
// sends it and waits for the answer (true: it succeeded). With `trim`, freed
// memory goes back to the system first, so that neither road reuses what the
// other left (for the memory figure; every page is then touched afresh,
// which costs time here); without, the call runs as in a gateway that keeps
// freed memory for reuse.
template <typename Road>
void Measure(Road& road, bool trim, std::vector<double>& secs, std::vector<double>& rss_mib, uint64_t& errors) {
  if (trim) {
    malloc_trim(0);
  }
  const size_t before = test_support::bench::StatusBytes("VmRSS:");
  test_support::bench::ResetPeak();
  road.Build();
  const auto t0 = Clock::now();
  errors += road.Call() ? 0 : 1;
  secs.push_back(Seconds(t0));
  const size_t peak = test_support::bench::StatusBytes("VmHWM:");
  rss_mib.push_back((static_cast<double>(peak) - static_cast<double>(before)) / (1 << 20));
}

template <typename Direct, typename ViaMaster>
Turns TakeTurns(size_t rounds, bool trim, Direct& direct, ViaMaster& via_master) {
  Turns t;
  for (size_t round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      Measure(direct, trim, t.direct_s, t.direct_rss, t.errors);
      Measure(via_master, trim, t.master_s, t.master_rss, t.errors);
    } else {
      Measure(via_master, trim, t.master_s, t.master_rss, t.errors);
      Measure(direct, trim, t.direct_s, t.direct_rss, t.errors);
    }
  }
  return t;
}

// A request through the gateway's gRPC API.
template <typename Req, typename Resp, typename Stub>
struct DirectRoad {
  using Method = grpc::Status (Stub::*)(grpc::ClientContext*, const Req&, Resp*);
  Stub* stub;
  Method method;
  std::function<Req()> make;
  // The answer counts as success when it is an error (a call without
  // devices, timing the transfer alone).
  bool error_ok = false;
  Req req;

  void Build() { req = make(); }
  bool Call() {
    grpc::ClientContext ctx;
    Resp resp;
    const bool ok = (stub->*method)(&ctx, req, &resp).ok();
    req.Clear();
    return ok || error_ok;
  }
};

// The same request wrapped by the master for `ids`.
template <typename Req, typename Resp>
struct MasterRoad {
  mastertest::FakeMaster* master;
  std::function<Req()> make;
  std::vector<uint32_t> ids;
  bool error_ok = false;
  ruvo::master::CommandRequest command;

  // The master holds the packed command alone, as it would once it has
  // wrapped its client's request.
  void Build() { command = master->Command(make(), ids); }
  bool Call() {
    std::optional<ruvo::master::CommandResponse> answer = master->Call(std::move(command), kCallTimeout);
    command.Clear();
    return Answered<Resp>(answer) || (error_ok && answer.has_value());
  }
};

void TimeCounters(benchmark::State& state, const Turns& t) {
  state.counters["master_s"] = Median(t.master_s);
  state.counters["direct_s"] = Median(t.direct_s);
  std::vector<double> ratios;
  for (size_t i = 0; i < t.master_s.size(); ++i) {
    ratios.push_back(t.master_s[i] / t.direct_s[i]);
  }
  state.counters["time_ratio"] = Median(t.master_s) / Median(t.direct_s);  // goal <= 1.1
  // The median of the rounds' own ratios: each round's two calls saw the
  // same moment of the machine.
  state.counters["time_ratio_rounds"] = Median(ratios);
  // The fastest call of each: the one least disturbed by the machine.
  state.counters["time_ratio_best"] = *std::min_element(t.master_s.begin(), t.master_s.end()) /
                                      *std::min_element(t.direct_s.begin(), t.direct_s.end());
  state.counters["time_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["time_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["errors"] = static_cast<double>(t.errors);
}

void BM_EnrollMulti(benchmark::State& state) {
  mastertest::MasterGateway& gw = Gateway();
  mastertest::FakeMaster& master = gw.master();
  const size_t n = EnvOr("MASTER_BENCH_DEVICES", 100);
  const size_t users = EnvOr("MASTER_BENCH_USERS", 1000);
  WaitQuiet(master);
  std::vector<simdev::Options> options = mastertest::DeviceOptions(n, kFirstID, false);
  for (simdev::Options& o : options) {
    o.max_packet_size = test_support::bench::kUploadFragment;
    o.io_timeout_ms = 600000;
  }
  auto connected = gw.ConnectDevices(options, 60s, &test_support::bench::SimDevicePool());
  if (!connected.ok()) {
    state.SkipWithError(connected.status().ToString().c_str());
    return;
  }
  std::vector<std::unique_ptr<simdev::SimDevice>> devices = std::move(*connected);
  const std::vector<uint32_t> ids = IDs(devices);
  ruvo::user::EnrollMultiRequest req;
  for (size_t i = 0; i < users; ++i) {
    *req.add_users() = test_support::bench::BenchUser(i);
  }
  ruvo::user::EnrollMultiRequest direct_req = req;
  for (uint32_t id : ids) {
    direct_req.add_deviceids(id);
  }
  auto stub = ruvo::user::User::NewStub(gw.channel());
  DirectRoad<ruvo::user::EnrollMultiRequest, ruvo::user::EnrollMultiResponse, ruvo::user::User::Stub> direct{
      stub.get(), &ruvo::user::User::Stub::EnrollMulti, [&] { return direct_req; }};
  MasterRoad<ruvo::user::EnrollMultiRequest, ruvo::user::EnrollMultiResponse> via_master{
      &master, [&] { return req; }, ids};
  // The same without devices (an empty list succeeds with nothing sent): the
  // transfer of the users, their parse and the answer.
  DirectRoad<ruvo::user::EnrollMultiRequest, ruvo::user::EnrollMultiResponse, ruvo::user::User::Stub>
      direct_transfer{stub.get(), &ruvo::user::User::Stub::EnrollMulti, [&] { return req; }};
  MasterRoad<ruvo::user::EnrollMultiRequest, ruvo::user::EnrollMultiResponse> master_transfer{
      &master, [&] { return req; }, {}};
  for (int i = 0; i < 3; ++i) {  // warm both roads
    direct.Build();
    direct.Call();
    via_master.Build();
    via_master.Call();
  }
  for (auto _ : state) {
    const size_t rounds = EnvOr("MASTER_BENCH_ENROLL_ROUNDS", 31);
    Turns t = TakeTurns(rounds, false, direct, via_master);
    Turns transfer = TakeTurns(11, false, direct_transfer, master_transfer);
    // What the same comparison finds between two identical roads: the
    // resolution this machine allows.
    auto again = direct;
    Turns aa = TakeTurns(rounds, false, direct, again);
    std::vector<double> aa_rounds;
    for (size_t i = 0; i < aa.master_s.size(); ++i) {
      aa_rounds.push_back(aa.master_s[i] / aa.direct_s[i]);
    }
    state.counters["aa_time_ratio"] = Median(aa.master_s) / Median(aa.direct_s);
    state.counters["aa_time_ratio_rounds"] = Median(aa_rounds);
    state.counters["master_transfer_ms"] = Median(transfer.master_s) * 1e3;
    state.counters["direct_transfer_ms"] = Median(transfer.direct_s) * 1e3;
    t.errors += transfer.errors;
    state.counters["devices"] = static_cast<double>(n);
    state.counters["users"] = static_cast<double>(users);
    state.counters["request_MB"] = static_cast<double>(direct_req.ByteSizeLong()) / 1e6;
    TimeCounters(state, t);
  }
}
BENCHMARK(BM_EnrollMulti)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LanguagePack(benchmark::State& state) {
  mastertest::MasterGateway& gw = Gateway();
  mastertest::FakeMaster& master = gw.master();
  const size_t per_link = EnvOr("MASTER_BENCH_DEVICES", 100) / 2;
  const size_t pack_size = EnvOr("MASTER_BENCH_MIB", 32) << 20;
  WaitQuiet(master);
  auto connected =
      gw.ConnectDevices(test_support::bench::UploadDeviceOptions(per_link, kFirstID), 60s,
                        &test_support::bench::UploadDevicePool());
  if (!connected.ok()) {
    state.SkipWithError(connected.status().ToString().c_str());
    return;
  }
  std::vector<std::unique_ptr<simdev::SimDevice>> devices = std::move(*connected);
  const std::vector<uint32_t> ids = IDs(devices);
  std::vector<uint8_t> pack(pack_size);
  for (size_t i = 0; i < pack.size(); ++i) {
    pack[i] = static_cast<uint8_t>(i * 31 % 253);
  }
  auto stub = ruvo::display::Display::NewStub(gw.channel());
  using Req = ruvo::display::UpdateLanguagePackMultiRequest;
  using Resp = ruvo::display::UpdateLanguagePackMultiResponse;
  // Each road builds its request inside the memory measure, as display_bench
  // does: the client's copy of the pack is part of the call.
  auto make = [&](bool targets) {
    Req req;
    if (targets) {
      for (uint32_t id : ids) {
        req.add_deviceids(id);
      }
    }
    req.set_data(std::string(pack.begin(), pack.end()));
    return req;
  };
  DirectRoad<Req, Resp, ruvo::display::Display::Stub> direct{stub.get(), &ruvo::display::Display::Stub::UpdateLanguagePackMulti,
                                                              [&] { return make(true); }};
  MasterRoad<Req, Resp> via_master{&master, [&] { return make(false); }, ids};
  // The same requests without devices: the transfer of the pack, its parse
  // and the answer alone.
  DirectRoad<Req, Resp, ruvo::display::Display::Stub> direct_transfer{
      stub.get(), &ruvo::display::Display::Stub::UpdateLanguagePackMulti, [&] { return make(false); }, true};
  MasterRoad<Req, Resp> master_transfer{&master, [&] { return make(false); }, {}, true};
  for (auto _ : state) {
    Turns t = TakeTurns(EnvOr("MASTER_BENCH_UPLOAD_ROUNDS", 3), true, direct, via_master);
    size_t identical = 0;
    const simdev::RequestTally first = devices.front()->Tally(proto::packet::Command::KX_CMD_UPDATE_RESOURCE);
    for (const auto& d : devices) {
      const simdev::RequestTally tally = d->Tally(proto::packet::Command::KX_CMD_UPDATE_RESOURCE);
      identical += tally.count == 2 * t.master_s.size() && tally.digest == first.digest &&
                   tally.bytes == tally.count * pack_size;
    }
    Turns transfer = TakeTurns(2, true, direct_transfer, master_transfer);
    state.counters["master_transfer_s"] = Median(transfer.master_s);
    state.counters["direct_transfer_s"] = Median(transfer.direct_s);
    state.counters["devices"] = static_cast<double>(devices.size());
    state.counters["identical"] = static_cast<double>(identical);
    TimeCounters(state, t);
    state.counters["master_rss_MiB"] = Median(t.master_rss);
    state.counters["direct_rss_MiB"] = Median(t.direct_rss);
    std::vector<double> ratios;
    for (size_t i = 0; i < t.master_rss.size(); ++i) {
      ratios.push_back(t.master_rss[i] / t.direct_rss[i]);
    }
    state.counters["rss_ratio"] = Median(t.master_rss) / Median(t.direct_rss);  // goal <= 1.1
    state.counters["rss_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["rss_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  }
}
BENCHMARK(BM_LanguagePack)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- Device list after a storm of connections -----------------------------------

void BM_DeviceListStorm(benchmark::State& state) {
  mastertest::MasterGateway& gw = Gateway();
  mastertest::FakeMaster& master = gw.master();
  const size_t n = EnvOr("MASTER_BENCH_STORM", 2000);
  WaitQuiet(master);
  std::vector<simdev::Options> options = mastertest::DeviceOptions(n, kFirstID, true);
  for (auto _ : state) {
    auto changes = proto::device::GetManager().Subscribe(static_cast<int64_t>(4 * n)).value();
    const size_t lists_before = master.DeviceLists().size();
    const absl::Time t0 = absl::Now();
    auto connected = gw.ConnectDevices(options, 120s, &test_support::bench::SimDevicePool());
    if (!connected.ok()) {
      proto::device::GetManager().Unsubscribe(changes);
      state.SkipWithError(connected.status().ToString().c_str());
      return;
    }
    // The whole list, then a second more for any list after it.
    test_support::WaitFor(
        [&] {
          const auto lists = master.DeviceLists();
          return lists.size() > lists_before && lists.back().device_ids.size() == n;
        },
        30s);
    std::this_thread::sleep_for(1s);
    absl::Time all_connected = t0;
    while (auto c = changes->TryReceive()) {
      all_connected = std::max(all_connected, c->Timestamp);
    }
    proto::device::GetManager().Unsubscribe(changes);
    const auto lists = master.DeviceLists();
    std::vector<uint32_t> want;
    for (const simdev::Options& o : options) {
      want.push_back(o.id);
    }
    state.counters["devices"] = static_cast<double>(n);
    state.counters["lists"] = static_cast<double>(lists.size() - lists_before);
    for (size_t i = lists_before; i < lists.size(); ++i) {
      const std::string k = "list" + std::to_string(i - lists_before + 1);
      state.counters[k + "_ms"] = absl::ToDoubleMilliseconds(lists[i].at - t0);
      state.counters[k + "_ids"] = static_cast<double>(lists[i].device_ids.size());
    }
    state.counters["last_complete"] = lists.size() > lists_before && lists.back().device_ids == want ? 1 : 0;
    state.counters["all_connected_ms"] = absl::ToDoubleMilliseconds(all_connected - t0);
    if (lists.size() > lists_before) {
      state.counters["last_after_all_ms"] = absl::ToDoubleMilliseconds(lists.back().at - all_connected);
    }
    connected->clear();
  }
  WaitQuiet(master);
}
BENCHMARK(BM_DeviceListStorm)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

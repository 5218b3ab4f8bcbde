// The master link under a faulty master.
//
// BM_UnreadAnswers/<devices>/<records>: the real device_gateway process (-g)
// under a fake master in this process that sends COMMANDS wrapped
// Connect.GetDeviceList commands (default 40,000) and reads no answer for
// READ_AFTER seconds (default 10), then reads them all. The first argument
// is the number of plain-TCP devices connected to the gateway (simulated in
// this process): each answer lists them (100 devices: about 4 KB an answer).
// With a second argument, the commands are LOG_COMMANDS (default 300)
// Event.GetLog, round-robin over the devices, each of which answers with a
// log of that many records (29,000: answers of about 590 KiB, 170 MiB in
// all). The gateway's resident memory and threads come from
// /proc/<pid>/status. Counters: rss_before_MiB and threads_before (the
// session up, nothing sent), rss_peak_MiB and threads_peak while the master
// does not read, rss_growth_MiB (goal <= 64), rss_unread_end_MiB (at the end
// of that time, once the allocator's idle trim has handed back what making
// the answers left free), answers_s (from reading to the last answer),
// answered (goal: every command), duplicates (goal: 0), rss_after_10s_MiB and
// threads_after_10s (ten seconds after the last answer), threads_back_s (from
// the last answer until the threads are back within 4 of before, goal <= 60;
// -1: not within 90 s). GATEWAY_BINARY runs another build's gateway (the
// one before a change) in the same run.
//
// BM_HeldAnswers: the log case of BM_UnreadAnswers (LOG_COMMANDS GetLog of
// 29,000 records on 8 devices) with the production wiring in this process,
// where the link's own counts can be read (Session::Commands, sampled every
// 50 ms while the master does not read). Counters: peak_held_MiB (the most
// the link held of answers: queued, being written, or expected from the
// commands running; goal <= 64, twice the bound), held_at_pause_MiB,
// running_at_pause, waiting_at_pause, started_at_pause, answer_KiB (the
// largest answer), rss_growth_MiB (this process: the gateway, the devices
// and the master) and rss_unread_end_growth_MiB (at the end of the unread
// time), answers_s, answered, missing, duplicates.
//
// BM_BurstAfterSmallAnswers/polls:<0|1>/in_process:<0|1>: a master that
// polls for new events, then catches up after an outage. Four plain-TCP
// simulated devices. With polls:1 the master, reading, first polls
// Event.GetLog of the four 40 times (one GetLog per device sent together,
// then their four answers) while the logs are empty, so that the link
// expects small GetLog answers; polls:0 is the same burst without them.
// Then each log holds BURST_RECORDS records (default 27,500: answers of
// about 589 KiB), each GetLog answered 3 s after its request, and the
// master stops reading, sends BURST (default 300) GetLogs round-robin over
// the devices, reads nothing for READ_AFTER seconds (default 10), then
// reads them all. in_process:0 runs the real device_gateway process (-g):
// started_at_pause (GetLogs the devices received while the master did not
// read), rss_before_MiB, rss_unread_growth_MiB (the process's resident
// memory at its highest while unread, less before), rss_growth_MiB (at its
// highest until the last answer), rss_after_10s_growth_MiB (ten seconds
// after the last answer). in_process:1 runs the production wiring in this
// process: the link's peak_held_MiB, held_at_pause_MiB, running_at_pause,
// waiting_at_pause and started_at_pause, as BM_HeldAnswers. Both: failed
// (answers that carry an error, goal 0), answer_KiB, answers_s, answered,
// missing, duplicates.
//
// BM_SlowCommands: the real device_gateway process (-g, timeout.cmd 3 s)
// under a fake master, with 100 plain-TCP devices that never answer a Lock.
// The master sends SLOW (default 2,000) wrapped Device.Lock, round-robin
// over the devices, then one Connect.GetDeviceList, and reads every answer.
// Counters: fast_wait_s (from the GetDeviceList's send to its answer; goal:
// about one time-out), slow_done_s (from the first send to the last Lock's
// answer), answered, missing, duplicates. GATEWAY_BINARY as above.
//
// BM_FirstWave: commands that may answer large behind the first wave of a
// method not seen yet. The real device_gateway process (-g) with
// timeout.cmd and timeout.long_cmd (a GetLog's) 8 s, eight plain-TCP
// devices that never answer a GetLog and one that answers at once with a
// log of 10 records; the master reads every answer. Batch 1: FIRST_WAVE
// (default 64) GetLogs round-robin over the silent devices, then at once a
// GetLog of the quick device and a Connect.GetDeviceList; once all are
// answered, batch 2: SECOND_WAVE (default 400) GetLogs to the silent
// devices and the same two. Counters: first_log_probe_s and
// first_list_probe_s (from each one's send to its answer), first_done_s
// (from the batch's first send to its last answer), second_log_probe_s,
// second_list_probe_s, second_done_s, probe_errors (probes answered with an
// error, goal 0), answered, missing, duplicates.
//
// BM_LargeRequests/<form>: the real process (timeout.cmd 3 s) under a fake
// master, one device that never answers a Lock and four that answer a
// firmware upgrade 3 s after its image. The master sends 640 Locks of the
// first, then LARGE (default 40) requests of 24 MiB (as large as a firmware
// upload), and reads every answer: form 0, Locks of the first device, each
// carrying a field of 24 MiB that a Lock does not have; form 1,
// UpgradeFirmware with a 24 MiB image, round-robin over the other four.
// Counters: rss_before_MiB, rss_peak_MiB, rss_growth_MiB (at the peak: the
// requests the link holds with their copies and what the allocator keeps;
// goal within the request bound (256 MiB) plus 64 MiB),
// rss_after_10s_growth_MiB (ten seconds after the last answer; goal within
// 64 MiB), done_s, answered, missing, duplicates. GATEWAY_BINARY as above.
//
// BM_HeldRequests/<form>: BM_LargeRequests with the production wiring in
// this process, where the link's own counts can be read: peak_request_MiB
// (the most the requests waiting or running were counted at; goal <= 256),
// done_s, answered, missing, duplicates.
//
// BM_UpgradesAhead/upgrades:<n>/MiB:<size>/stalled:<0|1>: how long firmware
// upgrades sent through the master link hold back small commands behind them.
// Each case (1 of 60 MiB, 4 and 40 of 24 MiB) runs two gateway processes in
// turn (timeout.upgrade_cmd 10 s), each with one plain-TCP device per upgrade,
// which takes the whole image and never answers it, and one quick device. First
// the floor: the first gateway takes the upgrades as gRPC API calls, all at
// once; floor_s is the time from the first send until every device has its
// whole image (the calls are then cancelled and the gateway killed). Then a
// fresh gateway under a fake master: the master sends the wrapped upgrades and,
// right behind them, a Connect.GetDeviceList and a Device.Lock of the quick
// device, and reads every answer. Counters, from the first upgrade's send:
// list_s and lock_s (each probe's answer; -1: none within 300 s) and
// list_over_floor_s, lock_over_floor_s (less floor_s; goal <= 2 s with 1 or 4
// upgrades, <= 3 s with 40), upgrades_done_s (the last upgrade's answer) and
// upgrades_over_floor_s (goal with 40: <= 15 s), rss_before_MiB, rss_growth_MiB
// (the gateway's resident memory at its highest until the last answer, sampled
// every 50 ms, less before; goal <= 320), rss_after_10s_growth_MiB (ten seconds
// after the last answer; goal <= 64), probe_errors (probes answered with an
// error, goal 0), answered, missing, duplicates. With stalled:1 every upgrade
// device stops reading before the upgrades come (no floor then): each image
// stays in the gateway's memory, and counted, until its write's deadline (the
// upgrade's time-out); what that holds back shows in list_s and lock_s.
//
// BM_MassDisconnect: the production wiring in-process (support/master/
// master_gateway.h) with DEVICES simulated devices (default 5,000, half TLS)
// under a fake master that holds a status channel (queue 4 x DEVICES) and a
// realtime channel; every device drops at once. Counters: lists (device lists
// after the drop), last_ids (IDs in the last list, goal 0), last_list_ms
// (from the drop to the last list), disconnects (status 0 changes on the
// master's channel, goal DEVICES), notify_warnings ("Cannot notify change"
// lines while it ran), lost_conn_events ("Cannot send the connection event":
// disconnections the connection-event queue of 2,048 could not take),
// manager_left (devices the DeviceManager still lists). The argument is the
// log level while the devices drop (2 warning, 3 info: the gateway's
// default, one line per device).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "absl/synchronization/notification.h"
#include "absl/time/time.h"
#include "orvelin/service/connect/connect.grpc.pb.h"
#include "orvelin/service/device/device.grpc.pb.h"
#include "orvelin/service/event/event.pb.h"
#include "proto/config/config.h"
#include "proto/device/device_manager.h"
#include "support/bench/gateway_process.h"
#include "support/bench/process.h"
#include "support/event/event_bytes.h"
#include "support/master/fake_master.h"
#include "support/master/master_gateway.h"
#include "support/proc/proc_status.h"
#include "support/service/certs.h"
#include "support/simdev/sim_device.h"
#include "support/wait/wait_for.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::bench::EnvOr;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

constexpr uint32_t kLogRecords = 29000;

// Every GetLog asks for the whole log of a device that holds `records`
// (none: an answer without data), answered `delay` after the request.
void ScriptLog(simdev::SimDevice& device, uint32_t records, std::chrono::milliseconds delay = 0ms) {
  simdev::Bytes log = eventtest::Records(1, records, device.id());
  const int fragments = std::max(1, static_cast<int>((log.size() + 8191) / 8192));
  device.Script(proto::packet::Command::KX_CMD_GET_LOG,
                {.payload = std::move(log), .fragments = fragments, .delay = delay});
}

// A wrapped Event.GetLog of the whole log of `device_id`.
ruvo::master::CommandRequest LogCommand(mastertest::FakeMaster& master, uint32_t device_id) {
  ruvo::event::GetLogRequest req;
  req.set_deviceid(device_id);
  return master.Command(req);
}

// A wrapped command for the `i`th send: GetLog of one of the devices from
// `first_id` when `records`, else GetDeviceList.
ruvo::master::CommandRequest UnreadCommand(mastertest::FakeMaster& master, size_t i, uint32_t records,
                                           uint32_t first_id, uint32_t devices) {
  if (records == 0) {
    return master.Command(ruvo::connect::GetDeviceListRequest());
  }
  return LogCommand(master, first_id + static_cast<uint32_t>(i % devices));
}

// How the commands of `ids` were answered.
struct Tally {
  size_t answered = 0;
  size_t missing = 0;
  size_t duplicates = 0;
  size_t failed = 0;   // answers to them that carry an error
  size_t largest = 0;  // bytes of the largest answer
};
Tally Count(const mastertest::FakeMaster& master, const std::vector<uint32_t>& ids) {
  Tally t;
  const std::set<uint32_t> counted(ids.begin(), ids.end());
  std::set<uint32_t> answered;
  for (const ruvo::master::CommandResponse& a : master.Answers()) {
    t.duplicates += !answered.insert(a.requestid()).second;
    t.failed += counted.contains(a.requestid()) && mastertest::ErrorOf(a).has_value();
    t.largest = std::max(t.largest, a.ByteSizeLong());
  }
  for (uint32_t id : ids) {
    t.missing += !answered.contains(id);
  }
  t.answered = ids.size() - t.missing;
  return t;
}

// Starts the in-process wiring under its master, the command stream open;
// false, the benchmark skipped, when it cannot.
bool Started(benchmark::State& state, mastertest::MasterGateway& gw) {
  if (absl::Status st = gw.Start(); !st.ok()) {
    state.SkipWithError(st.ToString().c_str());
    return false;
  }
  if (!gw.master().WaitForCommandStream(30s)) {
    state.SkipWithError("no command stream");
    return false;
  }
  return true;
}

using Sims = std::vector<std::unique_ptr<simdev::SimDevice>>;

// Started, with `n` plain-TCP devices from `first_id` connected and admitted
// into `sims`.
bool StartedWith(benchmark::State& state, mastertest::MasterGateway& gw, uint32_t n, uint32_t first_id, Sims& sims) {
  if (!Started(state, gw)) {
    return false;
  }
  auto connected =
      gw.ConnectDevices(mastertest::DeviceOptions(n, first_id, false), 60s, &test_support::bench::SimDevicePool());
  if (!connected.ok()) {
    state.SkipWithError(connected.status().ToString().c_str());
    return false;
  }
  sims = *std::move(connected);
  return true;
}

void TallyCounters(benchmark::State& state, const Tally& t) {
  state.counters["answered"] = static_cast<double>(t.answered);
  state.counters["missing"] = static_cast<double>(t.missing);
  state.counters["duplicates"] = static_cast<double>(t.duplicates);
}

// Commands sent to a master that has stopped reading.
struct UnreadBatch {
  std::vector<uint32_t> ids;
  size_t answers_before = 0;  // answers the master had received before them
};

// Stops reading answers and sends `commands`, the `i`th made by `make(i)`.
UnreadBatch SendUnread(mastertest::FakeMaster& master, size_t commands,
                       const std::function<ruvo::master::CommandRequest(size_t)>& make) {
  UnreadBatch batch;
  master.ReadAnswers(false);
  batch.answers_before = master.AnswerCount();
  batch.ids.reserve(commands);
  for (size_t i = 0; i < commands; ++i) {
    ruvo::master::CommandRequest command = make(i);
    batch.ids.push_back(command.requestid());
    master.Send(std::move(command));
  }
  return batch;
}

// Calls `sample` every `every` for `span`.
void SampleFor(std::chrono::milliseconds span, std::chrono::milliseconds every, const std::function<void()>& sample) {
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < span) {
    sample();
    std::this_thread::sleep_for(every);
  }
}

// Reads answers again and waits (up to 300 s) for those of `batch`,
// calling `sample`, if any, every 50 ms meanwhile; the seconds from reading
// to the last answer.
double ReadAll(mastertest::FakeMaster& master, const UnreadBatch& batch,
               const std::function<void()>& sample = nullptr) {
  const size_t all = batch.answers_before + batch.ids.size();
  const auto read_at = Clock::now();
  master.ReadAnswers(true);
  while (!master.WaitForAnswerCount(all, 50ms) && Clock::now() - read_at < 300s) {
    if (sample) {
      sample();
    }
  }
  return Seconds(read_at);
}

// The link's counts for a batch left unread: `before` it was sent, at the
// end of the unread time (`paused`), and once every answer was read
// (`after`).
void HeldCounters(benchmark::State& state, const gateway::master::Session::CommandCounts& before,
                  const gateway::master::Session::CommandCounts& paused,
                  const gateway::master::Session::CommandCounts& after) {
  constexpr double kMiBytes = 1 << 20;
  state.counters["peak_held_MiB"] = static_cast<double>(after.peak_held_bytes) / kMiBytes;
  state.counters["held_at_pause_MiB"] = static_cast<double>(paused.held_bytes) / kMiBytes;
  state.counters["running_at_pause"] = static_cast<double>(paused.running);
  state.counters["waiting_at_pause"] = static_cast<double>(paused.waiting);
  state.counters["started_at_pause"] = static_cast<double>(paused.read - before.read - paused.waiting);
}

// The real gateway process under a fake master in this process, with
// `devices` plain-TCP simulated devices (IDs from 80000) admitted and
// listed; `cmd_ms` as timeout.cmd, `long_cmd_ms` as timeout.long_cmd,
// `upgrade_cmd_ms` as timeout.upgrade_cmd.
struct UnderMaster {
  UnderMaster(uint32_t devices, int64_t cmd_ms, int64_t long_cmd_ms = 10000, int64_t upgrade_cmd_ms = 30000)
      : devices(devices),
        certs(mastertest::MakeMasterCertificates(dir.path())),
        master(certs),
        gateway(dir, 32000, master.address(), {}, cmd_ms, long_cmd_ms, upgrade_cmd_ms) {}

  // Connects the devices, `script` set up on each; false, the benchmark
  // skipped, when something fails.
  bool Ready(benchmark::State& state, const std::function<void(simdev::SimDevice&)>& script) {
    if (!master.WaitForCommandStream(60s)) {
      state.SkipWithError("no command stream");
      return false;
    }
    channel = test_support::service::TlsChannel(gateway.grpc_port(),
                                                test_support::service::ReadFileOrDie(dir.File("ca.crt")));
    auto stub = ruvo::connect::Connect::NewStub(channel);
    ruvo::connect::SetAcceptFilterRequest req;
    req.mutable_filter()->set_allowall(true);
    ruvo::connect::SetAcceptFilterResponse resp;
    grpc::ClientContext ctx;
    ctx.set_wait_for_ready(true);
    if (!stub->SetAcceptFilter(&ctx, req, &resp).ok()) {
      state.SkipWithError("SetAcceptFilter failed");
      return false;
    }
    for (uint32_t i = 0; i < devices; ++i) {
      simdev::Options o;
      o.id = 80000 + i;
      o.record = false;
      sims.push_back(std::make_unique<simdev::SimDevice>(o, &test_support::bench::SimDevicePool()));
      if (!sims.back()->Connect(gateway.port(false)).ok()) {
        state.SkipWithError("a device cannot connect");
        return false;
      }
      script(*sims.back());
    }
    if (!test_support::WaitFor([&] { return master.DeviceLists().back().device_ids.size() == devices; }, 60s)) {
      state.SkipWithError("the devices are not listed");
      return false;
    }
    return true;
  }

  const uint32_t devices;
  test_support::service::TempDir dir;
  mastertest::MasterCerts certs;
  mastertest::FakeMaster master;
  test_support::bench::GatewayProcess gateway;
  // The gateway's gRPC API, connected once Ready.
  std::shared_ptr<grpc::Channel> channel;
  std::vector<std::unique_ptr<simdev::SimDevice>> sims;
};

void BM_UnreadAnswers(benchmark::State& state) {
  const uint32_t devices = static_cast<uint32_t>(state.range(0));
  const auto records = static_cast<uint32_t>(state.range(1));
  const size_t commands = records == 0 ? EnvOr("COMMANDS", 40000) : EnvOr("LOG_COMMANDS", 300);
  const auto read_after = std::chrono::seconds(EnvOr("READ_AFTER", 10));
  for (auto _ : state) {
    UnderMaster run(devices, 5000);
    if (!run.Ready(state, [&](simdev::SimDevice& device) {
          if (records != 0) {
            ScriptLog(device, records);
          }
        })) {
      return;
    }
    mastertest::FakeMaster& master = run.master;
    test_support::bench::GatewayProcess& gateway = run.gateway;
    std::this_thread::sleep_for(2s);
    const long rss0 = gateway.RssKiB();
    const long threads0 = gateway.Threads();

    const UnreadBatch batch =
        SendUnread(master, commands, [&](size_t i) { return UnreadCommand(master, i, records, 80000, devices); });
    long rss_peak = 0;
    long rss_end = 0;
    long threads_peak = 0;
    SampleFor(read_after, 100ms, [&] {
      rss_end = gateway.RssKiB();
      rss_peak = std::max(rss_peak, rss_end);
      threads_peak = std::max(threads_peak, gateway.Threads());
    });

    const double answers_s = ReadAll(master, batch);
    const Tally tally = Count(master, batch.ids);
    const auto last = Clock::now();
    double threads_back = -1;
    long rss10 = 0;
    long threads10 = 0;
    while (Clock::now() - last < 90s) {
      if (rss10 == 0 && Clock::now() - last >= 10s) {
        rss10 = gateway.RssKiB();
        threads10 = gateway.Threads();
      }
      if (threads_back < 0 && gateway.Threads() <= threads0 + 4) {
        threads_back = Seconds(last);
      }
      if (threads_back >= 0 && rss10 != 0) {
        break;
      }
      std::this_thread::sleep_for(250ms);
    }
    state.counters["rss_before_MiB"] = MiB(rss0);
    state.counters["threads_before"] = static_cast<double>(threads0);
    state.counters["rss_peak_MiB"] = MiB(rss_peak);
    state.counters["threads_peak"] = static_cast<double>(threads_peak);
    state.counters["rss_growth_MiB"] = MiB(rss_peak - rss0);
    state.counters["rss_unread_end_MiB"] = MiB(rss_end);
    state.counters["answers_s"] = answers_s;
    TallyCounters(state, tally);
    state.counters["rss_after_10s_MiB"] = MiB(rss10);
    state.counters["threads_after_10s"] = static_cast<double>(threads10);
    state.counters["threads_back_s"] = threads_back;
  }
}
BENCHMARK(BM_UnreadAnswers)
    ->Args({0, 0})
    ->Args({100, 0})
    ->Args({8, kLogRecords})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_HeldAnswers(benchmark::State& state) {
  const size_t commands = EnvOr("LOG_COMMANDS", 300);
  const auto read_after = std::chrono::seconds(EnvOr("READ_AFTER", 10));
  constexpr uint32_t kDevices = 8;
  constexpr uint32_t kFirstID = 81000;
  test_support::bench::PrepareDeviceBench();
  for (auto _ : state) {
    mastertest::MasterGateway gw;
    Sims connected;
    if (!StartedWith(state, gw, kDevices, kFirstID, connected)) {
      return;
    }
    mastertest::FakeMaster& master = gw.master();
    for (auto& device : connected) {
      ScriptLog(*device, kLogRecords);
    }
    std::shared_ptr<gateway::master::Session> session = gw.session();
    std::this_thread::sleep_for(1s);
    const size_t rss0 = test_support::ResidentBytes(0);

    const gateway::master::Session::CommandCounts before = session->Commands();
    const UnreadBatch batch = SendUnread(
        master, commands, [&](size_t i) { return UnreadCommand(master, i, kLogRecords, kFirstID, kDevices); });
    size_t rss_peak = rss0;
    size_t rss_end = rss0;
    SampleFor(read_after, 50ms, [&] {
      rss_end = test_support::ResidentBytes(0);
      rss_peak = std::max(rss_peak, rss_end);
    });
    const gateway::master::Session::CommandCounts paused = session->Commands();

    const double answers_s = ReadAll(master, batch);
    const Tally tally = Count(master, batch.ids);
    HeldCounters(state, before, paused, session->Commands());
    constexpr double kMiBytes = 1 << 20;
    state.counters["answer_KiB"] = static_cast<double>(tally.largest) / 1024.0;
    state.counters["rss_growth_MiB"] = static_cast<double>(rss_peak - rss0) / kMiBytes;
    state.counters["rss_unread_end_growth_MiB"] = (static_cast<double>(rss_end) - static_cast<double>(rss0)) / kMiBytes;
    state.counters["answers_s"] = answers_s;
    TallyCounters(state, tally);
    session.reset();
    connected.clear();
  }
}
BENCHMARK(BM_HeldAnswers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr uint32_t kBurstDevices = 4;
constexpr uint32_t kBurstRecords = 27500;
constexpr auto kBurstDelay = 3000ms;
constexpr int kPolls = 40;

// A master polling for new events while there are none: kPolls times one
// GetLog of each device's empty log, sent together, then their answers
// waited for. False, the benchmark skipped, when a poll fails.
bool PollEmptyLogs(benchmark::State& state, mastertest::FakeMaster& master, const Sims& sims) {
  for (const auto& device : sims) {
    ScriptLog(*device, 0);
  }
  for (int poll = 0; poll < kPolls; ++poll) {
    std::vector<uint32_t> ids;
    for (const auto& device : sims) {
      ruvo::master::CommandRequest command = LogCommand(master, device->id());
      ids.push_back(command.requestid());
      master.Send(std::move(command));
    }
    for (uint32_t id : ids) {
      std::optional<ruvo::master::CommandResponse> answer = master.Answer(id, 30s);
      if (!answer.has_value() || mastertest::ErrorOf(*answer).has_value()) {
        state.SkipWithError("a poll of an empty log failed");
        return false;
      }
    }
  }
  return true;
}

// The outage over: every device's log holds BURST_RECORDS records (default
// kBurstRecords), each read answered kBurstDelay late, and the master, not
// reading, sends BURST (default 300) GetLogs round-robin over the devices.
UnreadBatch SendBurst(mastertest::FakeMaster& master, const Sims& sims) {
  const auto records = static_cast<uint32_t>(EnvOr("BURST_RECORDS", kBurstRecords));
  for (const auto& device : sims) {
    ScriptLog(*device, records, kBurstDelay);
  }
  return SendUnread(master, EnvOr("BURST", 300),
                    [&](size_t i) { return LogCommand(master, sims[i % sims.size()]->id()); });
}

// GetLog requests the devices have received in all: one for each GetLog
// the link has started.
size_t LogRequests(const Sims& sims) {
  size_t n = 0;
  for (const auto& device : sims) {
    n += device->Tally(proto::packet::Command::KX_CMD_GET_LOG).count;
  }
  return n;
}

// The burst against the real process: its resident memory.
void ProcessBurst(benchmark::State& state, bool polls, std::chrono::seconds read_after) {
  UnderMaster run(kBurstDevices, 5000);
  if (!run.Ready(state, [](simdev::SimDevice&) {})) {
    return;
  }
  mastertest::FakeMaster& master = run.master;
  test_support::bench::GatewayProcess& gateway = run.gateway;
  if (polls && !PollEmptyLogs(state, master, run.sims)) {
    return;
  }
  std::this_thread::sleep_for(2s);
  const long rss0 = gateway.RssKiB();
  const size_t requests0 = LogRequests(run.sims);

  const UnreadBatch batch = SendBurst(master, run.sims);
  long rss_unread = rss0;
  SampleFor(read_after, 100ms, [&] { rss_unread = std::max(rss_unread, gateway.RssKiB()); });
  const size_t started = LogRequests(run.sims) - requests0;

  // Without the polls most GetLogs start only once the master reads: the
  // peak may come then.
  long rss_peak = rss_unread;
  const double answers_s = ReadAll(master, batch, [&] { rss_peak = std::max(rss_peak, gateway.RssKiB()); });
  const Tally tally = Count(master, batch.ids);
  std::this_thread::sleep_for(10s);
  const long rss10 = gateway.RssKiB();
  state.counters["failed"] = static_cast<double>(tally.failed);
  state.counters["started_at_pause"] = static_cast<double>(started);
  state.counters["rss_before_MiB"] = MiB(rss0);
  state.counters["rss_unread_growth_MiB"] = MiB(rss_unread - rss0);
  state.counters["rss_growth_MiB"] = MiB(rss_peak - rss0);
  state.counters["rss_after_10s_growth_MiB"] = MiB(rss10 - rss0);
  state.counters["answer_KiB"] = static_cast<double>(tally.largest) / 1024.0;
  state.counters["answers_s"] = answers_s;
  TallyCounters(state, tally);
}

// The burst with the production wiring in this process: the link's counts.
void HeldBurst(benchmark::State& state, bool polls, std::chrono::seconds read_after) {
  constexpr uint32_t kFirstID = 83000;
  mastertest::MasterGateway gw;
  Sims connected;
  if (!StartedWith(state, gw, kBurstDevices, kFirstID, connected)) {
    return;
  }
  mastertest::FakeMaster& master = gw.master();
  std::shared_ptr<gateway::master::Session> session = gw.session();
  if (polls && !PollEmptyLogs(state, master, connected)) {
    return;
  }

  const gateway::master::Session::CommandCounts before = session->Commands();
  const UnreadBatch batch = SendBurst(master, connected);
  std::this_thread::sleep_for(read_after);
  const gateway::master::Session::CommandCounts paused = session->Commands();
  const double answers_s = ReadAll(master, batch);
  const Tally tally = Count(master, batch.ids);
  HeldCounters(state, before, paused, session->Commands());
  state.counters["failed"] = static_cast<double>(tally.failed);
  state.counters["answer_KiB"] = static_cast<double>(tally.largest) / 1024.0;
  state.counters["answers_s"] = answers_s;
  TallyCounters(state, tally);
  session.reset();
  connected.clear();
}

void BM_BurstAfterSmallAnswers(benchmark::State& state) {
  const bool polls = state.range(0) != 0;
  const bool in_process = state.range(1) != 0;
  const auto read_after = std::chrono::seconds(EnvOr("READ_AFTER", 10));
  test_support::bench::PrepareDeviceBench();
  for (auto _ : state) {
    if (in_process) {
      HeldBurst(state, polls, read_after);
    } else {
      ProcessBurst(state, polls, read_after);
    }
  }
}
BENCHMARK(BM_BurstAfterSmallAnswers)
    ->ArgNames({"polls", "in_process"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

constexpr int64_t kWaveTimeoutMs = 8000;
constexpr uint32_t kWaveSilent = 8;

// One command, when its answer came and whether it failed.
class Probe {
 public:
  // Sends `command`.
  Probe(mastertest::FakeMaster& master, ruvo::master::CommandRequest command)
      : id_(command.requestid()), sent_(Clock::now()), arrival_(std::make_shared<Arrival>()) {
    // The answer may come after this probe is gone: the arrival is shared.
    master.Send(std::move(command), [arrival = arrival_](ruvo::master::CommandResponse answer) {
      arrival->at = Clock::now();
      arrival->failed = mastertest::ErrorOf(answer).has_value();
      arrival->done.Notify();
    });
  }

  uint32_t id() const { return id_; }
  // Whether the answer has come.
  bool Answered() const { return arrival_->done.HasBeenNotified(); }
  // Seconds from `t0` to the answer; -1 when none has come.
  double AnsweredAfter(Clock::time_point t0) const {
    if (!Answered()) {
      return -1;
    }
    return std::chrono::duration<double>(arrival_->at - t0).count();
  }
  // Seconds from the send to the answer; -1 when none came within `timeout`.
  double Wait(std::chrono::milliseconds timeout) const {
    if (!arrival_->done.WaitForNotificationWithTimeout(absl::FromChrono(timeout))) {
      return -1;
    }
    return std::chrono::duration<double>(arrival_->at - sent_).count();
  }
  // Whether the answer, once come, carries an error.
  bool Failed() const { return arrival_->done.HasBeenNotified() && arrival_->failed; }

 private:
  struct Arrival {
    absl::Notification done;
    Clock::time_point at;
    bool failed = false;
  };
  const uint32_t id_;
  const Clock::time_point sent_;
  std::shared_ptr<Arrival> arrival_;
};

// How long the commands that need not wait waited behind one wave.
struct WaveWaits {
  double log_s = -1;   // a GetLog of the quick device
  double list_s = -1;  // a GetDeviceList
  double done_s = -1;  // from the first send to the last answer
  int probe_errors = 0;  // probes answered with an error
};

// `silent` GetLogs round-robin over the silent devices, then a GetLog of
// the quick device and a GetDeviceList; waits for every answer. The
// numbers of the commands join `ids`.
WaveWaits Wave(mastertest::FakeMaster& master, size_t silent, uint32_t quick_id, std::vector<uint32_t>& ids) {
  const auto t0 = Clock::now();
  for (size_t i = 0; i < silent; ++i) {
    ruvo::master::CommandRequest command = LogCommand(master, 80000 + static_cast<uint32_t>(i % kWaveSilent));
    ids.push_back(command.requestid());
    master.Send(std::move(command));
  }
  const Probe log(master, LogCommand(master, quick_id));
  const Probe list(master, master.Command(ruvo::connect::GetDeviceListRequest()));
  ids.push_back(log.id());
  ids.push_back(list.id());
  WaveWaits w;
  w.log_s = log.Wait(120s);
  w.list_s = list.Wait(120s);
  w.probe_errors = log.Failed() + list.Failed();
  if (master.WaitForAnswerCount(ids.size(), 120s)) {
    w.done_s = Seconds(t0);
  }
  return w;
}

void BM_FirstWave(benchmark::State& state) {
  const size_t first = EnvOr("FIRST_WAVE", 64);
  const size_t second = EnvOr("SECOND_WAVE", 400);
  constexpr uint32_t kQuickID = 80000 + kWaveSilent;
  test_support::bench::PrepareDeviceBench();
  for (auto _ : state) {
    // GetLog waits for its device as long as timeout.long_cmd.
    UnderMaster run(kWaveSilent + 1, kWaveTimeoutMs, kWaveTimeoutMs);
    if (!run.Ready(state, [](simdev::SimDevice& device) {
          if (device.id() == kQuickID) {
            ScriptLog(device, 10);
          } else {
            device.Script(proto::packet::Command::KX_CMD_GET_LOG, {.silent = true});
          }
        })) {
      return;
    }
    mastertest::FakeMaster& master = run.master;
    std::vector<uint32_t> ids;
    const WaveWaits one = Wave(master, first, kQuickID, ids);
    const WaveWaits two = Wave(master, second, kQuickID, ids);
    state.counters["first_log_probe_s"] = one.log_s;
    state.counters["first_list_probe_s"] = one.list_s;
    state.counters["first_done_s"] = one.done_s;
    state.counters["second_log_probe_s"] = two.log_s;
    state.counters["second_list_probe_s"] = two.list_s;
    state.counters["second_done_s"] = two.done_s;
    state.counters["probe_errors"] = one.probe_errors + two.probe_errors;
    TallyCounters(state, Count(master, ids));
  }
}
BENCHMARK(BM_FirstWave)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A wrapped Lock of `device_id`, with `extra` bytes of a field a Lock does
// not have.
ruvo::master::CommandRequest LockCommand(mastertest::FakeMaster& master, uint32_t device_id, size_t extra = 0) {
  ruvo::device::LockRequest lock;
  lock.set_deviceid(device_id);
  ruvo::master::CommandRequest command = master.Command(lock);
  if (extra != 0) {
    command.mutable_request()->mutable_value()->append(mastertest::WireField(1000, std::string(extra, 'u')));
  }
  return command;
}

// An UpgradeFirmware of `device_id` with an image of `size` bytes.
ruvo::device::UpgradeFirmwareRequest UpgradeRequest(uint32_t device_id, size_t size) {
  ruvo::device::UpgradeFirmwareRequest upgrade;
  upgrade.set_deviceid(device_id);
  upgrade.set_firmwaredata(std::string(size, 'f'));
  return upgrade;
}

// The same, wrapped.
ruvo::master::CommandRequest UpgradeCommand(mastertest::FakeMaster& master, uint32_t device_id, size_t size) {
  return master.Command(UpgradeRequest(device_id, size));
}

constexpr int64_t kSlowCmdMs = 3000;
constexpr size_t kLargeRequest = 24u << 20;
// Devices that take an upgrade: they answer 3 s after the image.
constexpr uint32_t kUpgradeDevices = 4;
constexpr auto kUpgradeAnswer = 3000ms;

// Never answers a Lock; answers an upgrade kUpgradeAnswer after it.
void Silent(simdev::SimDevice& device) {
  device.Script(proto::packet::Command::KX_CMD_LOCK_DEVICE, {.silent = true});
  device.Script(proto::packet::Command::KX_CMD_UPDATE_FIRMWARE, {.delay = kUpgradeAnswer});
}

void BM_SlowCommands(benchmark::State& state) {
  const size_t slow = EnvOr("SLOW", 2000);
  constexpr uint32_t kDevices = 100;
  test_support::bench::PrepareDeviceBench();
  for (auto _ : state) {
    UnderMaster run(kDevices, kSlowCmdMs);
    if (!run.Ready(state, Silent)) {
      return;
    }
    mastertest::FakeMaster& master = run.master;
    std::vector<uint32_t> ids;
    const auto t0 = Clock::now();
    for (size_t i = 0; i < slow; ++i) {
      ruvo::master::CommandRequest command = LockCommand(master, 80000 + static_cast<uint32_t>(i % kDevices));
      ids.push_back(command.requestid());
      master.Send(std::move(command));
    }
    ruvo::master::CommandRequest list = master.Command(ruvo::connect::GetDeviceListRequest());
    const uint32_t list_id = list.requestid();
    ids.push_back(list_id);
    const auto sent = Clock::now();
    master.Send(std::move(list));
    const bool fast = master.Answer(list_id, 600s).has_value();
    const double fast_wait = Seconds(sent);
    master.WaitForAnswerCount(slow + 1, 600s);
    state.counters["fast_wait_s"] = fast ? fast_wait : -1;
    state.counters["slow_done_s"] = Seconds(t0);
    TallyCounters(state, Count(master, ids));
  }
}
BENCHMARK(BM_SlowCommands)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The two forms of large requests: a Lock carrying 24 MiB in a field it does
// not have, and an UpgradeFirmware with a 24 MiB image.
enum LargeForm : int64_t { kLockWithUnknownField = 0, kUpgrade = 1 };

// Sends 640 Locks of `first_id`, then `large` requests of 24 MiB of `form`:
// Locks of `first_id`, or upgrades round-robin over the kUpgradeDevices
// after it. Their numbers.
std::vector<uint32_t> SendLargeRequests(mastertest::FakeMaster& master, uint32_t first_id, size_t large,
                                        int64_t form) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < 640 + large; ++i) {
    ruvo::master::CommandRequest command;
    if (i < 640) {
      command = LockCommand(master, first_id);
    } else if (form == kLockWithUnknownField) {
      command = LockCommand(master, first_id, kLargeRequest);
    } else {
      command = UpgradeCommand(master, first_id + 1 + static_cast<uint32_t>(i % kUpgradeDevices), kLargeRequest);
    }
    ids.push_back(command.requestid());
    master.Send(std::move(command));
  }
  return ids;
}

void BM_LargeRequests(benchmark::State& state) {
  const size_t large = EnvOr("LARGE", 40);
  const int64_t form = state.range(0);
  test_support::bench::PrepareDeviceBench();
  for (auto _ : state) {
    UnderMaster run(1 + kUpgradeDevices, kSlowCmdMs);
    if (!run.Ready(state, Silent)) {
      return;
    }
    mastertest::FakeMaster& master = run.master;
    test_support::bench::GatewayProcess& gateway = run.gateway;
    std::this_thread::sleep_for(2s);
    const long rss0 = gateway.RssKiB();
    const auto t0 = Clock::now();
    const std::vector<uint32_t> ids = SendLargeRequests(master, 80000, large, form);
    long rss_peak = rss0;
    while (master.AnswerCount() < ids.size() && Clock::now() - t0 < 600s) {
      rss_peak = std::max(rss_peak, gateway.RssKiB());
      std::this_thread::sleep_for(50ms);
    }
    state.counters["done_s"] = Seconds(t0);
    std::this_thread::sleep_for(10s);
    const long rss10 = gateway.RssKiB();
    state.counters["rss_before_MiB"] = MiB(rss0);
    state.counters["rss_peak_MiB"] = MiB(rss_peak);
    state.counters["rss_growth_MiB"] = MiB(rss_peak - rss0);
    state.counters["rss_after_10s_growth_MiB"] = MiB(rss10 - rss0);
    TallyCounters(state, Count(master, ids));
  }
}
BENCHMARK(BM_LargeRequests)
    ->Arg(kLockWithUnknownField)
    ->Arg(kUpgrade)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_HeldRequests(benchmark::State& state) {
  const size_t large = EnvOr("LARGE", 40);
  const int64_t form = state.range(0);
  constexpr uint32_t kDevice = 82000;
  test_support::bench::PrepareDeviceBench();
  for (auto _ : state) {
    mastertest::MasterGateway gw;
    proto::config::TimeoutConfig timeouts;
    timeouts.SetDefault();
    timeouts.CmdTimeout = kSlowCmdMs;
    timeouts.KeepAliveTimeout = 0;
    proto::config::SetTimeoutConfig(timeouts);
    Sims connected;
    if (!StartedWith(state, gw, 1 + kUpgradeDevices, kDevice, connected)) {
      return;
    }
    mastertest::FakeMaster& master = gw.master();
    for (auto& device : connected) {
      Silent(*device);
    }
    std::shared_ptr<gateway::master::Session> session = gw.session();
    const auto t0 = Clock::now();
    const std::vector<uint32_t> ids = SendLargeRequests(master, kDevice, large, form);
    master.WaitForAnswerCount(ids.size(), 600s);
    const gateway::master::Session::CommandCounts after = session->Commands();
    state.counters["done_s"] = Seconds(t0);
    state.counters["peak_request_MiB"] = static_cast<double>(after.peak_request_bytes) / (1 << 20);
    TallyCounters(state, Count(master, ids));
    session.reset();
    connected.clear();
  }
}
BENCHMARK(BM_HeldRequests)
    ->Arg(kLockWithUnknownField)
    ->Arg(kUpgrade)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

constexpr int64_t kUpgradeTimeoutMs = 10000;
// Upgrade devices' IDs start here, the quick device's follows the last.
constexpr uint32_t kUpgradeFirstID = 80000;

// The devices of an upgrade run: each but the one at `quick_id` takes a
// whole firmware image and never answers it; that one answers at once.
std::function<void(simdev::SimDevice&)> UpgradeScript(uint32_t quick_id) {
  return [quick_id](simdev::SimDevice& device) {
    if (device.id() != quick_id) {
      device.Script(proto::packet::Command::KX_CMD_UPDATE_FIRMWARE, {.silent = true});
    }
  };
}

// Whether each of the first `n` devices has received a whole image.
bool ImagesDelivered(const Sims& sims, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (sims[i]->Tally(proto::packet::Command::KX_CMD_UPDATE_FIRMWARE).count == 0) {
      return false;
    }
  }
  return true;
}

// The delivery floor of `upgrades` images of `size` bytes, one a device: a
// gateway of its own (its master unused) takes them as UpgradeFirmware calls
// of its gRPC API, all at once. The seconds from the first send until every
// device has its whole image; none, the benchmark skipped, when that takes
// over 120 s or the set-up fails. The calls are cancelled then, as their
// answers only wait for the device's time-out, and the gateway is gone on
// return so that the next one's memory is measured alone.
std::optional<double> UpgradeFloor(benchmark::State& state, uint32_t upgrades, size_t size) {
  UnderMaster run(upgrades + 1, 5000, 10000, kUpgradeTimeoutMs);
  if (!run.Ready(state, UpgradeScript(kUpgradeFirstID + upgrades))) {
    return std::nullopt;
  }
  struct Call {
    grpc::ClientContext ctx;
    ruvo::device::UpgradeFirmwareRequest request;
    ruvo::device::UpgradeFirmwareResponse response;
    absl::Notification done;
  };
  std::vector<std::unique_ptr<Call>> calls;
  for (uint32_t i = 0; i < upgrades; ++i) {
    calls.push_back(std::make_unique<Call>());
    calls.back()->request = UpgradeRequest(kUpgradeFirstID + i, size);
  }
  auto stub = ruvo::device::Device::NewStub(run.channel);
  const auto t0 = Clock::now();
  for (auto& call : calls) {
    stub->async()->UpgradeFirmware(&call->ctx, &call->request, &call->response,
                                   [&done = call->done](grpc::Status) { done.Notify(); });
  }
  while (!ImagesDelivered(run.sims, upgrades) && Clock::now() - t0 < 120s) {
    std::this_thread::sleep_for(10ms);
  }
  const double floor_s = Seconds(t0);
  const bool delivered = ImagesDelivered(run.sims, upgrades);
  for (auto& call : calls) {
    call->ctx.TryCancel();
  }
  for (auto& call : calls) {
    call->done.WaitForNotificationWithTimeout(absl::Seconds(30));
  }
  if (!delivered) {
    state.SkipWithError("the images did not reach the devices within 120 s");
    return std::nullopt;
  }
  return floor_s;
}

// `s` less the floor; -1 (no answer) stays.
double OverFloor(double s, double floor_s) { return s < 0 ? -1 : s - floor_s; }

void BM_UpgradesAhead(benchmark::State& state) {
  const auto upgrades = static_cast<uint32_t>(state.range(0));
  const size_t size = static_cast<size_t>(state.range(1)) << 20;
  const bool stalled = state.range(2) != 0;
  const uint32_t quick_id = kUpgradeFirstID + upgrades;
  test_support::bench::PrepareDeviceBench();
  for (auto _ : state) {
    const std::optional<double> floor_s = stalled ? 0.0 : UpgradeFloor(state, upgrades, size);
    if (!floor_s.has_value()) {
      return;
    }
    UnderMaster run(upgrades + 1, 5000, 10000, kUpgradeTimeoutMs);
    if (!run.Ready(state, UpgradeScript(quick_id))) {
      return;
    }
    if (stalled) {
      for (uint32_t i = 0; i < upgrades; ++i) {
        run.sims[i]->StopReading();
      }
    }
    mastertest::FakeMaster& master = run.master;
    test_support::bench::GatewayProcess& gateway = run.gateway;
    std::vector<ruvo::master::CommandRequest> commands;
    for (uint32_t i = 0; i < upgrades; ++i) {
      commands.push_back(UpgradeCommand(master, kUpgradeFirstID + i, size));
    }
    std::this_thread::sleep_for(2s);
    const long rss0 = gateway.RssKiB();
    const auto t0 = Clock::now();
    std::vector<Probe> sent;
    sent.reserve(upgrades);
    for (ruvo::master::CommandRequest& command : commands) {
      sent.emplace_back(master, std::move(command));
    }
    const Probe list(master, master.Command(ruvo::connect::GetDeviceListRequest()));
    const Probe lock(master, LockCommand(master, quick_id));
    const auto answered = [&] {
      return list.Answered() && lock.Answered() &&
             std::all_of(sent.begin(), sent.end(), [](const Probe& upgrade) { return upgrade.Answered(); });
    };
    long rss_peak = rss0;
    while (!answered() && Clock::now() - t0 < 300s) {
      rss_peak = std::max(rss_peak, gateway.RssKiB());
      std::this_thread::sleep_for(50ms);
    }
    std::vector<uint32_t> ids = {list.id(), lock.id()};
    double upgrades_done_s = 0;
    for (const Probe& upgrade : sent) {
      ids.push_back(upgrade.id());
      const double s = upgrade.AnsweredAfter(t0);
      upgrades_done_s = s < 0 || upgrades_done_s < 0 ? -1 : std::max(upgrades_done_s, s);
    }
    const double list_s = list.AnsweredAfter(t0);
    const double lock_s = lock.AnsweredAfter(t0);
    std::this_thread::sleep_for(10s);
    const long rss10 = gateway.RssKiB();
    state.counters["list_s"] = list_s;
    state.counters["lock_s"] = lock_s;
    state.counters["upgrades_done_s"] = upgrades_done_s;
    if (!stalled) {
      state.counters["floor_s"] = *floor_s;
      state.counters["list_over_floor_s"] = OverFloor(list_s, *floor_s);
      state.counters["lock_over_floor_s"] = OverFloor(lock_s, *floor_s);
      state.counters["upgrades_over_floor_s"] = OverFloor(upgrades_done_s, *floor_s);
    }
    state.counters["rss_before_MiB"] = MiB(rss0);
    state.counters["rss_growth_MiB"] = MiB(rss_peak - rss0);
    state.counters["rss_after_10s_growth_MiB"] = MiB(rss10 - rss0);
    state.counters["probe_errors"] = list.Failed() + lock.Failed();
    TallyCounters(state, Count(master, ids));
  }
}
BENCHMARK(BM_UpgradesAhead)
    ->ArgNames({"upgrades", "MiB", "stalled"})
    ->Args({1, 60, 0})
    ->Args({4, 24, 0})
    ->Args({40, 24, 0})
    ->Args({4, 24, 1})
    ->Args({5, 24, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_MassDisconnect(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(EnvOr("DEVICES", 5000));
  constexpr uint32_t kFirstID = 70000;
  test_support::bench::PrepareDeviceBench();
  for (auto _ : state) {
    mastertest::MasterGateway gw;
    if (!Started(state, gw)) {
      return;
    }
    mastertest::FakeMaster& master = gw.master();
    ruvo::connect::SubscribeStatusRequest status;
    status.set_queuesize(static_cast<int32_t>(4 * n));
    master.Call(status, 10s);
    ruvo::event::SubscribeRealtimeLogRequest log_sub;
    log_sub.set_queuesize(100);
    master.Call(log_sub, 10s);
    std::vector<simdev::Options> options = mastertest::DeviceOptions(n, kFirstID, true);
    auto connected = gw.ConnectDevices(options, 300s, &test_support::bench::SimDevicePool());
    if (!connected.ok()) {
      state.SkipWithError(connected.status().ToString().c_str());
      return;
    }
    test_support::WaitFor([&] { return master.DeviceLists().back().device_ids.size() == n; }, 60s);
    test_support::WaitFor([&] { return master.Statuses().size() >= n; }, 60s);
    util::log::SetLogLevel(static_cast<util::log::LogLevel>(state.range(0)));
    test_support::service::LogCapture log;
    const size_t lists_before = master.DeviceLists().size();
    const absl::Time dropped = absl::Now();
    connected->clear();
    test_support::WaitFor([&] { return master.Statuses().size() >= 2 * n; }, 120s);
    test_support::WaitFor([&] { return master.DeviceLists().back().device_ids.empty(); }, 60s);
    std::this_thread::sleep_for(1s);
    util::log::SetLogLevel(util::log::kNone);
    const std::vector<mastertest::FakeMaster::DeviceList> lists = master.DeviceLists();
    size_t disconnects = 0;
    for (const ruvo::master::DeviceStatus& s : master.Statuses()) {
      disconnects += s.status().status() == ruvo::connect::DISCONNECTED;
    }
    size_t warnings = 0;
    size_t lost_events = 0;
    for (const std::string& line : log.Lines()) {
      warnings += line.find("Cannot notify change") != std::string::npos;
      lost_events += line.find("Cannot send the connection event") != std::string::npos;
    }
    state.counters["lists"] = static_cast<double>(lists.size() - lists_before);
    state.counters["last_ids"] = static_cast<double>(lists.back().device_ids.size());
    state.counters["last_list_ms"] = absl::ToDoubleMilliseconds(lists.back().at - dropped);
    state.counters["disconnects"] = static_cast<double>(disconnects);
    state.counters["notify_warnings"] = static_cast<double>(warnings);
    state.counters["lost_conn_events"] = static_cast<double>(lost_events);
    state.counters["manager_left"] = static_cast<double>(proto::device::GetManager().GetDeviceList().size());
  }
}
BENCHMARK(BM_MassDisconnect)->Arg(util::log::kWarning)->Arg(util::log::kInfo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

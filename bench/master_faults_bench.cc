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
// BM_SlowCommands: the real device_gateway process (-g, timeout.cmd 3 s)
// under a fake master, with 100 plain-TCP devices that never answer a Lock.
// The master sends SLOW (default 2,000) wrapped Device.Lock, round-robin
// over the devices, then one Connect.GetDeviceList, and reads every answer.
// Counters: fast_wait_s (from the GetDeviceList's send to its answer; goal:
// about one time-out), slow_done_s (from the first send to the last Lock's
// answer), answered, missing, duplicates. GATEWAY_BINARY as above.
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

#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "orvelin/service/connect/connect.grpc.pb.h"
#include "orvelin/service/device/device.pb.h"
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

// Every GetLog asks for the whole log of a device that holds `records`.
void ScriptLog(simdev::SimDevice& device, uint32_t records) {
  simdev::Bytes log = eventtest::Records(1, records, device.id());
  const int fragments = static_cast<int>((log.size() + 8191) / 8192);
  device.Script(proto::packet::Command::KX_CMD_GET_LOG, {.payload = std::move(log), .fragments = fragments});
}

// A wrapped command for the `i`th send: GetLog of one of the devices from
// `first_id` when `records`, else GetDeviceList.
ruvo::master::CommandRequest UnreadCommand(mastertest::FakeMaster& master, size_t i, uint32_t records,
                                           uint32_t first_id, uint32_t devices) {
  if (records == 0) {
    return master.Command(ruvo::connect::GetDeviceListRequest());
  }
  ruvo::event::GetLogRequest req;
  req.set_deviceid(first_id + static_cast<uint32_t>(i % devices));
  return master.Command(req);
}

// How the commands of `ids` were answered.
struct Tally {
  size_t answered = 0;
  size_t missing = 0;
  size_t duplicates = 0;
  size_t largest = 0;  // bytes of the largest answer
};
Tally Count(const mastertest::FakeMaster& master, const std::vector<uint32_t>& ids) {
  Tally t;
  std::set<uint32_t> answered;
  for (const ruvo::master::CommandResponse& a : master.Answers()) {
    t.duplicates += !answered.insert(a.requestid()).second;
    t.largest = std::max(t.largest, a.ByteSizeLong());
  }
  for (uint32_t id : ids) {
    t.missing += !answered.contains(id);
  }
  t.answered = answered.size();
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

void TallyCounters(benchmark::State& state, const Tally& t) {
  state.counters["answered"] = static_cast<double>(t.answered);
  state.counters["missing"] = static_cast<double>(t.missing);
  state.counters["duplicates"] = static_cast<double>(t.duplicates);
}

// The real gateway process under a fake master in this process, with
// `devices` plain-TCP simulated devices (IDs from 80000) admitted and
// listed; `cmd_ms` as timeout.cmd.
struct UnderMaster {
  UnderMaster(uint32_t devices, int64_t cmd_ms)
      : devices(devices),
        certs(mastertest::MakeMasterCertificates(dir.path())),
        master(certs),
        gateway(dir, 32000, master.address(), {}, cmd_ms) {}

  // Connects the devices, `script` set up on each; false, the benchmark
  // skipped, when something fails.
  bool Ready(benchmark::State& state, const std::function<void(simdev::SimDevice&)>& script) {
    if (!master.WaitForCommandStream(60s)) {
      state.SkipWithError("no command stream");
      return false;
    }
    auto stub = ruvo::connect::Connect::NewStub(test_support::service::TlsChannel(
        gateway.grpc_port(), test_support::service::ReadFileOrDie(dir.File("ca.crt"))));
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

    master.ReadAnswers(false);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < commands; ++i) {
      ruvo::master::CommandRequest command = UnreadCommand(master, i, records, 80000, devices);
      ids.push_back(command.requestid());
      master.Send(std::move(command));
    }
    long rss_peak = 0;
    long rss_end = 0;
    long threads_peak = 0;
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < read_after) {
      rss_end = gateway.RssKiB();
      rss_peak = std::max(rss_peak, rss_end);
      threads_peak = std::max(threads_peak, gateway.Threads());
      std::this_thread::sleep_for(100ms);
    }

    const auto read_at = Clock::now();
    master.ReadAnswers(true);
    master.WaitForAnswerCount(commands, 300s);
    const double answers_s = Seconds(read_at);
    const Tally tally = Count(master, ids);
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
    if (!Started(state, gw)) {
      return;
    }
    mastertest::FakeMaster& master = gw.master();
    auto connected = gw.ConnectDevices(mastertest::DeviceOptions(kDevices, kFirstID, false), 60s,
                                       &test_support::bench::SimDevicePool());
    if (!connected.ok()) {
      state.SkipWithError(connected.status().ToString().c_str());
      return;
    }
    for (auto& device : *connected) {
      ScriptLog(*device, kLogRecords);
    }
    std::shared_ptr<gateway::master::Session> session = gw.session();
    std::this_thread::sleep_for(1s);
    const size_t rss0 = test_support::ResidentBytes(0);

    master.ReadAnswers(false);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < commands; ++i) {
      ruvo::master::CommandRequest command = UnreadCommand(master, i, kLogRecords, kFirstID, kDevices);
      ids.push_back(command.requestid());
      master.Send(std::move(command));
    }
    size_t rss_peak = rss0;
    size_t rss_end = rss0;
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < read_after) {
      rss_end = test_support::ResidentBytes(0);
      rss_peak = std::max(rss_peak, rss_end);
      std::this_thread::sleep_for(50ms);
    }
    const gateway::master::Session::CommandCounts paused = session->Commands();

    const auto read_at = Clock::now();
    master.ReadAnswers(true);
    master.WaitForAnswerCount(commands, 300s);
    const double answers_s = Seconds(read_at);
    const Tally tally = Count(master, ids);
    const gateway::master::Session::CommandCounts after = session->Commands();
    constexpr double kMiBytes = 1 << 20;
    state.counters["peak_held_MiB"] = static_cast<double>(after.peak_held_bytes) / kMiBytes;
    state.counters["held_at_pause_MiB"] = static_cast<double>(paused.held_bytes) / kMiBytes;
    state.counters["running_at_pause"] = static_cast<double>(paused.running);
    state.counters["waiting_at_pause"] = static_cast<double>(paused.waiting);
    state.counters["started_at_pause"] = static_cast<double>(paused.read - paused.waiting);
    state.counters["answer_KiB"] = static_cast<double>(tally.largest) / 1024.0;
    state.counters["rss_growth_MiB"] = static_cast<double>(rss_peak - rss0) / kMiBytes;
    state.counters["rss_unread_end_growth_MiB"] = (static_cast<double>(rss_end) - static_cast<double>(rss0)) / kMiBytes;
    state.counters["answers_s"] = answers_s;
    TallyCounters(state, tally);
    session.reset();
    connected->clear();
  }
}
BENCHMARK(BM_HeldAnswers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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

// A wrapped UpgradeFirmware of `device_id` with an image of `size` bytes.
ruvo::master::CommandRequest UpgradeCommand(mastertest::FakeMaster& master, uint32_t device_id, size_t size) {
  ruvo::device::UpgradeFirmwareRequest upgrade;
  upgrade.set_deviceid(device_id);
  upgrade.set_firmwaredata(std::string(size, 'f'));
  return master.Command(upgrade);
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
    if (!Started(state, gw)) {
      return;
    }
    mastertest::FakeMaster& master = gw.master();
    auto connected = gw.ConnectDevices(mastertest::DeviceOptions(1 + kUpgradeDevices, kDevice, false), 60s,
                                       &test_support::bench::SimDevicePool());
    if (!connected.ok()) {
      state.SkipWithError(connected.status().ToString().c_str());
      return;
    }
    for (auto& device : *connected) {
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
    connected->clear();
  }
}
BENCHMARK(BM_HeldRequests)
    ->Arg(kLockWithUnknownField)
    ->Arg(kUpgrade)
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

// The master link under a faulty master: a command that does not parse ends
// the session at once (and the next starts after the pause), and a master
// that stops reading its answers holds the link to its bounds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "gateway/master/session.h"
#include "orvelin/service/connect/connect.pb.h"
#include "orvelin/service/device/device.pb.h"
#include "orvelin/service/event/event.pb.h"
#include "proto/config/config.h"
#include "proto/device/device_manager.h"
#include "support/event/event_bytes.h"
#include "support/master/master_fixture.h"
#include "support/proc/threads.h"
#include "support/service/certs.h"
#include "support/wait/wait_for.h"
#include "util/queue/worker_pool.h"

namespace mastertest {
namespace master_faults_test {

using test_support::kSanitizerSlowdown;
using test_support::WaitFor;

// The pause between sessions, as the process has it.
constexpr auto kPause = 10s;

size_t Count(const test_support::service::LogCapture& log, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : log.Lines()) {
    n += line.find(text) != std::string::npos;
  }
  return n;
}

// The realtime log of every event of `device` on the current session, and
// one event through it; the channel's ID.
std::string EventsFlow(FakeMaster& master, simdev::SimDevice& device, uint32_t event_id) {
  ruvo::event::SubscribeRealtimeLogRequest sub;
  sub.set_queuesize(100);
  std::optional<ruvo::master::CommandResponse> answer = master.Call(sub, 5s);
  EXPECT_TRUE(answer.has_value());
  ruvo::event::SubscribeRealtimeLogResponse resp;
  if (answer) {
    EXPECT_TRUE(resp.ParseFromString(answer->response().value()));
  }
  const size_t before = master.Events().size();
  EXPECT_TRUE(WaitFor([&] { return master.OpenChannels() >= 1; }));
  device.SendEvent(eventtest::Record(eventtest::Event(event_id, device.id(), 0x1000, "u")));
  EXPECT_TRUE(master.WaitForEvents(before + 1, 5s));
  const std::vector<ruvo::master::RealtimeEvent> events = master.Events();
  if (events.size() > before) {
    EXPECT_EQ(events.back().masterchanid(), resp.logchanid());
    EXPECT_EQ(events.back().event().id(), event_id);
  }
  return resp.logchanid();
}

struct JunkCase {
  size_t junk;    // index in JunkCommands
  int running;    // commands at work when the junk comes
};
void PrintTo(const JunkCase& c, std::ostream* os) { *os << JunkCommands(0).at(c.junk).name << ", " << c.running << " running"; }

class JunkCommandTest : public MasterFixture, public testing::WithParamInterface<JunkCase> {};

// One command that does not parse, then a good one: the session ends at
// once, logged once with the fault; commands at work finish without writing
// to the ended stream; a new session follows after the pause and serves.
TEST_P(JunkCommandTest, EndsTheSessionAndTheNextFollowsAfterThePause) {
  const JunkCommand junk = JunkCommands(900).at(GetParam().junk);
  const int running = GetParam().running;
  StartGateway(/*start_link=*/false);
  simdev::SimDevice& device = ConnectDevice(31, false);
  device.Script(proto::packet::Command::KX_CMD_REBOOT_DEVICE, {.delay = 1500ms});
  StartLink(master_->address(), kPause);
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  EventsFlow(*master_, device, 1);

  for (int i = 0; i < running; ++i) {
    ASSERT_TRUE(master_->Send(Reboot(1000 + i, 31)));
  }
  ASSERT_TRUE(WaitFor([&] {
    std::shared_ptr<gateway::master::Session> s = gateway_->session();
    return s != nullptr && s->Commands().read == static_cast<uint64_t>(running) + 1;  // with the subscription
  }));
  const size_t answers_before = master_->AnswerCount();

  test_support::service::LogCapture log;
  const absl::Time sent = absl::Now();
  ASSERT_TRUE(master_->SendBytes(junk.bytes));
  ruvo::master::CommandRequest good = master_->Command(ruvo::connect::GetAcceptFilterRequest());
  ASSERT_TRUE(master_->Send(good));
  ASSERT_TRUE(WaitFor([&] { return gateway_->session() == nullptr; }, 5s));
  EXPECT_LT(absl::Now() - sent, absl::Seconds(1 * kSanitizerSlowdown));
  ASSERT_TRUE(WaitFor([&] { return master_->OpenChannels() == 0; }));

  // The commands at work finish, and their answers go nowhere.
  EXPECT_TRUE(WaitFor([&] { return Count(log, "Cannot send the response: ") >= static_cast<size_t>(running); }));
  ASSERT_TRUE(master_->WaitForSubscriptions(2, kPause + 5s));
  EXPECT_EQ(master_->AnswerCount(), answers_before);
  EXPECT_FALSE(master_->Answer(good.requestid(), 0ms).has_value());
  for (int i = 0; i < running; ++i) {
    EXPECT_FALSE(master_->Answer(1000 + i, 0ms).has_value()) << i;
  }
  const std::string receive = "Cannot receive a command from the gateway: ";
  EXPECT_EQ(Count(log, receive), 1u);
  EXPECT_TRUE(log.Contains(receive + "cannot parse a command of " + std::to_string(junk.bytes.size()) +
                           " bytes: " + junk.fault))
      << testing::PrintToString(log.Lines());

  // The next session, after the pause.
  const FakeMaster::Subscription next = master_->Subscriptions()[1];
  EXPECT_GE(next.at - sent, absl::FromChrono(kPause) - absl::Milliseconds(300));
  EXPECT_LT(next.at - sent, absl::FromChrono(kPause) + absl::Seconds(3));
  EXPECT_EQ(next.metadata, "");
  ASSERT_TRUE(master_->WaitForCommandStream(5s));
  std::optional<ruvo::master::CommandResponse> answer = master_->Call(ruvo::connect::GetAcceptFilterRequest(), 5s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->sessionid(), next.session_id);
  EventsFlow(*master_, device, 2);
  EXPECT_EQ(Count(log, receive), 1u);
}

INSTANTIATE_TEST_SUITE_P(Junk, JunkCommandTest,
                         testing::Values(JunkCase{0, 0}, JunkCase{1, 0}, JunkCase{0, 20}, JunkCase{1, 20}),
                         [](const testing::TestParamInfo<JunkCase>& info) {
                           return std::string(JunkCommands(0).at(info.param.junk).name) +
                                  (info.param.running > 0 ? "While" + std::to_string(info.param.running) + "Run"
                                                          : "");
                         });

// A master that sends commands and reads no answer: the link stops reading
// at its bound (commands in flight, or bytes of unsent answers), its command
// threads stay within the pool, and once the master reads, every command
// read is answered exactly once and the threads retire.
struct BoundCase {
  const char* name;
  size_t threads;        // the pool's, and so the bound on commands in flight
  size_t unsent_bytes;   // the bound on answers not written
  bool by_bytes;         // which bound holds the commands back
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class MasterFixtureTest : public MasterFixture {};

// Threads a burst of calls may start beside the command pool's: gRPC's own
// (its executor and timer threads grow with the load).
constexpr int kOtherThreads = 24;

// The link stays still once the master's windows have filled (until then
// each answer written lets another command in): nothing running, nothing
// read, started, finished or written over a look's interval, and, when
// `read_stops`, no read outstanding. A slow machine can leave a pause of that long while the
// windows still take answers, so the interval grows with a sanitizer's
// slowdown.
constexpr auto kSettleLook = 300ms * kSanitizerSlowdown;
bool Settled(const gateway::master::Session& session, bool read_stops, std::chrono::milliseconds timeout = 30s) {
  gateway::master::Session::CommandCounts last;
  return WaitFor(
      [&] {
        const gateway::master::Session::CommandCounts now = session.Commands();
        const bool settled = !(read_stops && now.reading) && now.read > 0 && now.running == 0 &&
                             now.read == last.read &&
                             now.in_flight == last.in_flight && now.running == last.running &&
                             now.unsent_bytes == last.unsent_bytes;
        last = now;
        if (!settled) {
          std::this_thread::sleep_for(kSettleLook);
        }
        return settled;
      },
      timeout);
}

// Every command of `ids` answered once, and nothing else: each answer's type
// URL is `type_url`; the largest answer's size.
size_t AnsweredOnce(const std::vector<ruvo::master::CommandResponse>& answers, const std::set<uint32_t>& ids,
                    const std::string& type_url) {
  std::set<uint32_t> seen;
  size_t largest = 0;
  for (const ruvo::master::CommandResponse& a : answers) {
    EXPECT_TRUE(seen.insert(a.requestid()).second) << "answered twice: " << a.requestid();
    EXPECT_EQ(a.response().type_url(), type_url);
    largest = std::max(largest, a.ByteSizeLong());
  }
  EXPECT_EQ(seen, ids);
  return largest;
}

class UnreadAnswersTest : public MasterFixture, public testing::WithParamInterface<BoundCase> {};

TEST_P(UnreadAnswersTest, StopReadingAtTheBoundAndAnswerEachCommandOnce) {
  const BoundCase bound = GetParam();
  constexpr size_t kCommands = 3000;
  constexpr auto kIdle = 500ms;
  StartGateway(/*start_link=*/false);
  // Answers of about 6 KB: more than gRPC's windows take in.
  proto::device::AcceptFilter filter;
  filter.AllowAll = true;
  for (uint32_t id = 1; id <= 2000; ++id) {
    filter.DeviceIDs.push_back(100000 + id);
  }
  ASSERT_TRUE(proto::device::GetManager().SetAcceptFilter(filter).ok());
  gateway_->UseCommandPool(bound.threads, kIdle);
  gateway_->StartLink(master_->address(), 200ms, {.max_unsent_bytes = bound.unsent_bytes});
  ASSERT_TRUE(master_->WaitForCommandStream(10s));

  const int threads_before = test_support::ThreadCount();
  test_support::ThreadPeak threads;
  master_->ReadAnswers(false);
  std::set<uint32_t> sent;
  for (size_t i = 0; i < kCommands; ++i) {
    ruvo::master::CommandRequest command = master_->Command(ruvo::connect::GetAcceptFilterRequest());
    sent.insert(command.requestid());
    ASSERT_TRUE(master_->Send(std::move(command)));
  }
  std::shared_ptr<gateway::master::Session> session = gateway_->session();
  ASSERT_NE(session, nullptr);
  // Reading stops at the bound and stays stopped.
  ASSERT_TRUE(Settled(*session, /*read_stops=*/true)) << session->Commands().read;
  const gateway::master::Session::CommandCounts paused = session->Commands();
  EXPECT_FALSE(paused.reading);
  EXPECT_LT(paused.read, kCommands);
  // (What went out before the master's windows filled counts as written.)
  if (bound.by_bytes) {
    // Commands read wait for the answers to leave: none starts while its
    // answer does not fit.
    EXPECT_GT(paused.waiting, 0u);
    EXPECT_GE(paused.unsent_bytes, bound.unsent_bytes);
  } else {
    EXPECT_EQ(paused.in_flight, bound.threads);
    EXPECT_LT(paused.unsent_bytes, bound.unsent_bytes);
  }
  std::this_thread::sleep_for(kSettleLook);
  EXPECT_EQ(session->Commands().read, paused.read);

  // The master reads again: everything sent is read and answered once.
  master_->ReadAnswers(true);
  ASSERT_TRUE(master_->WaitForAnswerCount(kCommands, 30s)) << master_->AnswerCount();
  std::this_thread::sleep_for(200ms);
  const std::vector<ruvo::master::CommandResponse> answers = master_->Answers();
  EXPECT_EQ(answers.size(), kCommands);
  AnsweredOnce(answers, sent, "orvelin.sdk/ruvo.connect.GetAcceptFilterResponse");
  EXPECT_EQ(session->Commands().read, kCommands);
  EXPECT_EQ(session->Commands().in_flight, 0u);
  EXPECT_EQ(session->Commands().unsent_bytes, 0u);
  // Paused and then all at once, the commands ran on the pool's threads
  // alone (at most as many as it holds, beside the few that gRPC may add):
  // 3,000 commands on threads of their own would show here.
  EXPECT_LE(threads.peak(), threads_before + static_cast<int>(bound.threads) + kOtherThreads);

  // Each answer is larger than the byte bound there, and still goes out.
  if (bound.by_bytes) {
    EXPECT_GT(answers.front().ByteSizeLong(), bound.unsent_bytes);
  }

  // The burst's threads retire: a runner gives its thread back after the
  // pool's idle time, and the pool lets it go after as long.
  session.reset();
  EXPECT_TRUE(WaitFor([&] { return gateway_->command_pool().threads() == 0; }, 4 * kIdle + 10s))
      << gateway_->command_pool().threads();
}

INSTANTIATE_TEST_SUITE_P(Bounds, UnreadAnswersTest,
                         testing::Values(BoundCase{"InFlight", 16, 32u << 20, false},
                                         BoundCase{"UnsentBytes", 1024, 4096, true}),
                         [](const testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

// A master that reads no answer sends, at once, commands whose answers are
// large (event logs of about 590 KiB, 170 MiB in all): the link runs few at
// a time and starts none while the answers it holds reach the byte bound, so
// the answers held (queued, being written or being made) stay within twice
// that bound while the rest wait as requests; once the master reads, the
// waiting commands start and each is answered once.
TEST_F(MasterFixtureTest, LargeUnreadAnswersStayWithinTheByteBound) {
  constexpr size_t kCommands = 300;
  constexpr uint32_t kDevices = 16;
  constexpr uint32_t kFirstID = 500;
  constexpr uint32_t kRecords = 29000;
  const gateway::master::CommandLimits limits;  // the link's own
  // A device sends its logs one after another: on a slow machine (or
  // under a sanitizer) the last of those asked at once comes after the
  // default 10 s.
  proto::config::TimeoutConfig timeouts;
  timeouts.SetDefault();
  SetCommandTimeout(timeouts.CmdTimeout, 120000);
  StartGateway(/*start_link=*/false);
  for (uint32_t id = kFirstID; id < kFirstID + kDevices; ++id) {
    eventtest::Bytes log = eventtest::Records(1, kRecords, id);
    const int fragments = static_cast<int>((log.size() + 8191) / 8192);
    ConnectDevice(id, false, {.record = false})
        .Script(proto::packet::Command::KX_CMD_GET_LOG, {.payload = std::move(log), .fragments = fragments});
  }
  StartLink(master_->address(), 200ms);
  ASSERT_TRUE(master_->WaitForCommandStream(10s));

  master_->ReadAnswers(false);
  std::set<uint32_t> sent;
  for (size_t i = 0; i < kCommands; ++i) {
    ruvo::event::GetLogRequest req;
    req.set_deviceid(kFirstID + static_cast<uint32_t>(i % kDevices));
    ruvo::master::CommandRequest command = master_->Command(req);
    sent.insert(command.requestid());
    ASSERT_TRUE(master_->Send(std::move(command)));
  }
  std::shared_ptr<gateway::master::Session> session = gateway_->session();
  ASSERT_NE(session, nullptr);
  // (All of them may have been read before the first answer was made.)
  ASSERT_TRUE(Settled(*session, /*read_stops=*/false, 120s)) << session->Commands().read;
  const gateway::master::Session::CommandCounts paused = session->Commands();
  EXPECT_GT(paused.waiting, 0u);
  EXPECT_LT(paused.read - paused.waiting, kCommands / 2);  // started
  EXPECT_GE(paused.held_bytes, limits.max_unsent_bytes);
  EXPECT_GE(paused.peak_held_bytes, limits.max_unsent_bytes);
  EXPECT_LE(paused.peak_held_bytes, 2 * limits.max_unsent_bytes);
  std::this_thread::sleep_for(kSettleLook);
  EXPECT_EQ(session->Commands().read - session->Commands().waiting, paused.read - paused.waiting);

  master_->ReadAnswers(true);
  ASSERT_TRUE(master_->WaitForAnswerCount(kCommands, 120s)) << master_->AnswerCount();
  std::this_thread::sleep_for(200ms);
  const std::vector<ruvo::master::CommandResponse> answers = master_->Answers();
  EXPECT_EQ(answers.size(), kCommands);
  const size_t largest = AnsweredOnce(answers, sent, "orvelin.sdk/ruvo.event.GetLogResponse");
  ruvo::event::GetLogResponse log;
  ASSERT_TRUE(log.ParseFromString(answers.front().response().value()));
  EXPECT_EQ(log.events_size(), static_cast<int>(kRecords));
  // All at once they would have held several times the bound.
  EXPECT_GT(largest, 512u << 10);
  EXPECT_GT(kCommands * largest, 4 * limits.max_unsent_bytes);
  const gateway::master::Session::CommandCounts after = session->Commands();
  EXPECT_EQ(after.read, kCommands);
  EXPECT_EQ(after.in_flight, 0u);
  EXPECT_EQ(after.waiting, 0u);
  EXPECT_EQ(after.running, 0u);
  EXPECT_EQ(after.unsent_bytes, 0u);
  EXPECT_LE(after.peak_held_bytes, 2 * limits.max_unsent_bytes);
}

// Locks of devices that never answer, then a device list: every Lock runs
// at once, so the list is answered at once, before any Lock ends with the
// command time-out; the Locks end at about the same time, each answered
// once, with the time-out's error.
TEST_F(MasterFixtureTest, AFastCommandIsNotHeldBehindSlowOnes) {
  constexpr int kSlow = 300;
  constexpr auto kTimeout = 4000ms * kSanitizerSlowdown;
  SetCommandTimeout(kTimeout.count());
  StartGateway(/*start_link=*/false);
  const std::vector<uint32_t> devices = {601, 602, 603, 604};
  for (uint32_t id : devices) {
    ConnectDevice(id, id % 2 == 0, {.record = false})
        .Script(proto::packet::Command::KX_CMD_LOCK_DEVICE, {.silent = true});
  }
  StartLink(master_->address(), 200ms);
  ASSERT_TRUE(master_->WaitForCommandStream(10s));

  std::set<uint32_t> slow;
  const absl::Time sent = absl::Now();
  for (int i = 0; i < kSlow; ++i) {
    ruvo::device::LockRequest lock;
    lock.set_deviceid(devices[i % devices.size()]);
    ruvo::master::CommandRequest command = master_->Command(lock);
    slow.insert(command.requestid());
    ASSERT_TRUE(master_->Send(std::move(command)));
  }
  std::optional<ruvo::master::CommandResponse> list = master_->Call(ruvo::connect::GetDeviceListRequest(), 60s);
  const absl::Duration fast = absl::Now() - sent;
  ASSERT_TRUE(list.has_value());
  ruvo::connect::GetDeviceListResponse listed;
  ASSERT_TRUE(listed.ParseFromString(list->response().value()));
  EXPECT_EQ(listed.deviceinfos_size(), static_cast<int>(devices.size()));
  EXPECT_LT(fast, absl::FromChrono(kTimeout)) << "before any Lock could end";

  ASSERT_TRUE(master_->WaitForAnswerCount(kSlow + 1, 60s)) << master_->AnswerCount();
  EXPECT_EQ(master_->Answers().front().requestid(), list->requestid());
  // Run 64 at a time, as before, they took five time-outs.
  EXPECT_LT(absl::Now() - sent, absl::FromChrono(3 * kTimeout));
  std::set<uint32_t> answered;
  for (const ruvo::master::CommandResponse& a : master_->Answers()) {
    EXPECT_TRUE(answered.insert(a.requestid()).second) << "answered twice: " << a.requestid();
    if (a.requestid() == list->requestid()) {
      continue;
    }
    std::optional<ruvo::master::ErrorResponse> err = ErrorOf(a);
    ASSERT_TRUE(err.has_value()) << a.requestid();
    EXPECT_EQ(err->code(), 13);
  }
  answered.erase(list->requestid());
  EXPECT_EQ(answered, slow);
}

// Waves of slow commands that fill the command pool: a command read as
// another ends runs on the thread that ended it, not after some thread's
// idle time.
TEST_F(MasterFixtureTest, ACommandFillingThePoolRunsAsAnotherEnds) {
  constexpr size_t kThreads = 256;
  constexpr int kWaves = 3;
  constexpr auto kTimeout = 1000ms;
  constexpr auto kIdle = 30s;
  SetCommandTimeout(kTimeout.count());
  StartGateway(/*start_link=*/false);
  ConnectDevice(621, false, {.record = false}).Script(proto::packet::Command::KX_CMD_LOCK_DEVICE, {.silent = true});
  gateway_->UseCommandPool(kThreads, kIdle);
  StartLink(master_->address(), 200ms);
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  ruvo::device::LockRequest lock;
  lock.set_deviceid(621);
  const int threads_before = test_support::ThreadCount();
  test_support::ThreadPeak threads;
  const absl::Time sent = absl::Now();
  for (size_t i = 0; i < kWaves * kThreads; ++i) {
    ASSERT_TRUE(master_->Send(master_->Command(lock)));
  }
  ASSERT_TRUE(master_->WaitForAnswerCount(kWaves * kThreads, 2 * kIdle)) << master_->AnswerCount();
  const absl::Duration took = absl::Now() - sent;
  EXPECT_GE(took, absl::FromChrono(kWaves * kTimeout) - absl::Milliseconds(100));
  EXPECT_LT(took, absl::FromChrono(kIdle / 2));
  // A wave beyond the pool waits for its threads: the commands never hold
  // more threads than it has.
  EXPECT_LE(threads.peak(), threads_before + static_cast<int>(kThreads) + kOtherThreads);
}

constexpr size_t kMiB = 1u << 20;
// As large as a firmware upload.
constexpr size_t kLarge = 16 * kMiB;

// A wrapped upgrade of `device_id` with an image of kLarge.
ruvo::master::CommandRequest LargeUpgrade(FakeMaster& master, uint32_t device_id) {
  ruvo::device::UpgradeFirmwareRequest upgrade;
  upgrade.set_deviceid(device_id);
  upgrade.set_firmwaredata(std::string(kLarge, 'f'));
  return master.Command(upgrade);
}

// Requests of 16 MiB to a device that never answers, behind slow commands:
// the link counts what their buffers take while they are in memory, within
// its bound (room for twice one of the largest size the link receives
// beside them), and reads the next as they go: a Lock's 16 MiB in a field it
// does not have once unpacked, an upgrade's image once written to the
// device. So every request is read long before any of their commands ends
// with the time-out; each is answered once, and the count is back to
// nothing.
struct LargeRequestCase {
  const char* name;
  bool upgrade;  // else a Lock with 16 MiB in a field no Lock has
};
void PrintTo(const LargeRequestCase& c, std::ostream* os) { *os << c.name; }

class LargeRequestsTest : public MasterFixture, public testing::WithParamInterface<LargeRequestCase> {};

TEST_P(LargeRequestsTest, AreReadAsTheirBytesGoAndStayWithinTheBound) {
  const LargeRequestCase c = GetParam();
  constexpr int kSlow = 50;
  constexpr int kMore = 6;
  const auto timeout = 8000ms * kSanitizerSlowdown;
  SetCommandTimeout(timeout.count(), 0, timeout.count());
  StartGateway(/*start_link=*/false);
  simdev::SimDevice& device = ConnectDevice(611, false, {.record = false});
  device.Script(proto::packet::Command::KX_CMD_LOCK_DEVICE, {.silent = true});
  device.Script(proto::packet::Command::KX_CMD_UPDATE_FIRMWARE, {.silent = true});
  gateway_->config().GRPCServer.MaxRecvSize = 20 * kMiB;
  // Room for twice 20 MiB beside 40 MiB of requests held.
  const gateway::master::CommandLimits limits{.max_request_bytes = 80 * kMiB};
  gateway_->StartLink(master_->address(), 200ms, limits);
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  std::shared_ptr<gateway::master::Session> session = gateway_->session();
  ASSERT_NE(session, nullptr);

  std::set<uint32_t> sent;
  for (int i = 0; i < kSlow + kMore; ++i) {
    ruvo::master::CommandRequest command;
    if (i < kSlow || !c.upgrade) {
      ruvo::device::LockRequest lock;
      lock.set_deviceid(611);
      command = master_->Command(lock);
      if (i >= kSlow) {  // a field no Lock has, as large as an upload's
        command.mutable_request()->mutable_value()->append(WireField(1000, std::string(kLarge, 'u')));
      }
    } else {
      command = LargeUpgrade(*master_, 611);
    }
    sent.insert(command.requestid());
    ASSERT_TRUE(master_->Send(std::move(command)));
  }
  // Every request is read before the first command ends with the time-out.
  ASSERT_TRUE(WaitFor([&] { return session->Commands().read == kSlow + kMore; }, timeout));
  EXPECT_EQ(master_->AnswerCount(), 0u);

  ASSERT_TRUE(master_->WaitForAnswerCount(kSlow + kMore, 4 * timeout)) << master_->AnswerCount();
  std::set<uint32_t> answered;
  for (const ruvo::master::CommandResponse& a : master_->Answers()) {
    EXPECT_TRUE(answered.insert(a.requestid()).second) << "answered twice: " << a.requestid();
    EXPECT_TRUE(ErrorOf(a).has_value()) << a.requestid();
  }
  EXPECT_EQ(answered, sent);
  EXPECT_TRUE(WaitFor([&] { return session->Commands().request_bytes == 0; }));
  const gateway::master::Session::CommandCounts after = session->Commands();
  EXPECT_EQ(after.read, static_cast<uint64_t>(kSlow + kMore));
  EXPECT_GE(after.peak_request_bytes, kLarge);
  EXPECT_LE(after.peak_request_bytes, limits.max_request_bytes);
}

INSTANTIATE_TEST_SUITE_P(Requests, LargeRequestsTest,
                         testing::Values(LargeRequestCase{"LockWithAFieldItDoesNotHave", false},
                                         LargeRequestCase{"Upgrade", true}),
                         [](const testing::TestParamInfo<LargeRequestCase>& info) { return info.param.name; });

// A large request whose command runs long holds the command stream back only
// while its bytes are in memory: an upgrade whose device takes the image and
// never answers holds no room once the image is written, and a Lock of
// another device sent behind it is answered at once, long before the
// upgrade ends. A device that stops reading keeps the image in memory, and
// the count with it, until the write's deadline (the upgrade's time-out):
// the Lock is read and answered only then. The bound leaves room for one
// request of 16 MiB beside twice the largest size.
struct HeldBackCase {
  const char* name;
  bool device_reads;
};
void PrintTo(const HeldBackCase& c, std::ostream* os) { *os << c.name; }

class LargeRequestHoldsBackTest : public MasterFixture, public testing::WithParamInterface<HeldBackCase> {};

TEST_P(LargeRequestHoldsBackTest, OnlyWhileItsBytesAreInMemory) {
  const HeldBackCase c = GetParam();
  const auto upgrade_timeout = 6000ms * kSanitizerSlowdown;
  SetCommandTimeout(5000, 0, upgrade_timeout.count());
  StartGateway(/*start_link=*/false);
  // A small receive buffer, so that a device that stops reading stalls the
  // write early.
  simdev::SimDevice& slow = ConnectDevice(631, false, {.receive_buffer = 4096, .record = false});
  slow.Script(proto::packet::Command::KX_CMD_UPDATE_FIRMWARE, {.silent = true});
  ConnectDevice(632, false, {.record = false});
  gateway_->config().GRPCServer.MaxRecvSize = 20 * kMiB;
  const gateway::master::CommandLimits limits{.max_request_bytes = 48 * kMiB};
  gateway_->StartLink(master_->address(), 200ms, limits);
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  std::shared_ptr<gateway::master::Session> session = gateway_->session();
  ASSERT_NE(session, nullptr);
  if (!c.device_reads) {
    slow.StopReading();
  }

  const ruvo::master::CommandRequest large = LargeUpgrade(*master_, 631);
  ruvo::device::LockRequest lock;
  lock.set_deviceid(632);
  const ruvo::master::CommandRequest quick = master_->Command(lock);
  const absl::Time sent = absl::Now();
  ASSERT_TRUE(master_->Send(large));
  ASSERT_TRUE(master_->Send(quick));

  if (c.device_reads) {
    std::optional<ruvo::master::CommandResponse> answer = master_->Answer(quick.requestid(), upgrade_timeout);
    const absl::Duration waited = absl::Now() - sent;
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(ErrorOf(*answer).has_value());
    EXPECT_LT(waited, absl::FromChrono(upgrade_timeout) / 2);
    EXPECT_FALSE(master_->Answer(large.requestid(), 0ms).has_value()) << "the upgrade still runs";
    EXPECT_LT(session->Commands().request_bytes, kLarge);
  } else {
    // Held back: the count stays while the write is stuck.
    ASSERT_TRUE(WaitFor([&] { return session->Commands().request_bytes >= kLarge && !session->Commands().reading; }));
    std::this_thread::sleep_for(upgrade_timeout / 3);
    const gateway::master::Session::CommandCounts stuck = session->Commands();
    EXPECT_GE(stuck.request_bytes, kLarge);
    EXPECT_EQ(stuck.read, 1u);
    EXPECT_FALSE(master_->Answer(quick.requestid(), 0ms).has_value());
    std::optional<ruvo::master::CommandResponse> answer = master_->Answer(quick.requestid(), 3 * upgrade_timeout);
    const absl::Duration waited = absl::Now() - sent;
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(ErrorOf(*answer).has_value());
    EXPECT_GE(waited, absl::FromChrono(upgrade_timeout) - absl::Milliseconds(200));
  }
  std::optional<ruvo::master::CommandResponse> ended = master_->Answer(large.requestid(), 3 * upgrade_timeout);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ErrorOf(*ended).has_value());
  EXPECT_TRUE(WaitFor([&] { return session->Commands().request_bytes == 0; }));
  EXPECT_LE(session->Commands().peak_request_bytes, limits.max_request_bytes);
}

INSTANTIATE_TEST_SUITE_P(Devices, LargeRequestHoldsBackTest,
                         testing::Values(HeldBackCase{"DeviceTakesTheImage", true},
                                         HeldBackCase{"DeviceStopsReading", false}),
                         [](const testing::TestParamInfo<HeldBackCase>& info) { return info.param.name; });

// A session closed before its command stream starts, or at once after, ends
// (the link's Stop can come at any point of an attempt).
TEST_F(MasterFixtureTest, ASessionClosedAroundItsStartEnds) {
  StartGateway(/*start_link=*/false);
  util::queue::WorkerPool pool(4);
  for (const bool close_first : {true, false}) {
    auto session = std::make_shared<gateway::master::Session>(GatewayChannel(certs_, master_->address()),
                                                              *dispatcher_, pool, gateway::master::CommandLimits());
    if (close_first) {
      session->Close();
      session->Start();
    } else {
      session->Start();
      session->Close();
    }
    std::future<grpc::Status> ended = std::async(std::launch::async, [&] { return session->Wait(); });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready) << close_first;
    EXPECT_FALSE(ended.get().ok()) << close_first;
  }
}

}  // namespace master_faults_test
}  // namespace mastertest

// The master link end to end: a gateway in-process with its real device
// server and service implementations, a fake master over mutual TLS,
// simulated devices.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "gateway/master/response.h"
#include "orvelin/service/connect/connect.grpc.pb.h"
#include "orvelin/service/device/device.pb.h"
#include "orvelin/service/event/event.pb.h"
#include "proto/command/event/event.h"
#include "proto/device/default_device_manager.h"
#include "support/event/event_bytes.h"
#include "support/master/master_fixture.h"
#include "support/service/certs.h"
#include "support/wait/wait_for.h"

namespace mastertest {
namespace master_link_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Counts the device manager's subscribers by casting the global manager to DefaultDeviceManager.
// The reference dynamic_cast throws std::bad_cast if another manager is installed. Tests compare
// this count before and after subscribing to show that status channels and sessions release what
// they take.
size_t Subscribers() {
  return dynamic_cast<proto::device::DefaultDeviceManager&>(proto::device::GetManager()).NumSubscribers();
}

// Returns the number of channels in the event handler's registry, so tests can watch realtime log
// channels open and then close.
size_t LogChannels() { return proto::command::event::GetEventHandler().Registry().ChannelCount(); }

// Accepts only lowercase version-4 UUID text: the third group must start with 4 and the fourth
// with 8, 9, a or b. Uppercase hex fails. The regex is static, so it is compiled once.
bool IsUUID(const std::string& text) {
  static const std::regex kV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, kV4);
}

// Checks that the answer's type_url is "orvelin.sdk/" followed by the message's full name, for
// example "orvelin.sdk/ruvo.device.RebootResponse", and then parses the packed value. Every check
// is a non-fatal EXPECT. A missing or mismatched answer records a failure but still returns a
// default Resp, so callers that read fields see empty values rather than crashing.
template <typename Resp>
Resp Unpacked(const std::optional<ruvo::master::CommandResponse>& answer) {
  Resp resp;
  EXPECT_TRUE(answer.has_value());
  if (answer) {
    EXPECT_EQ(answer->response().type_url(), "orvelin.sdk/" + Resp::descriptor()->full_name())
        << answer->ShortDebugString();
    EXPECT_TRUE(resp.ParseFromString(answer->response().value()));
  }
  return resp;
}

// An empty subclass that only gives the TEST_F suite its own name.
class MasterLinkTest : public MasterFixture {};

TEST_F(MasterLinkTest, SessionFollowsTheConversationInOrder) {
  // The link is started later, so the dispatcher can be exercised with no session in place.
  StartGateway(/*start_link=*/false);
  // Before any session every answer carries session number 0.
  ruvo::master::CommandRequest init;
  init.set_requesttype(ruvo::master::CommandRequest::INIT_CHAN);
  // Handle is called directly with a null first argument, outside any stream.
  EXPECT_EQ(dispatcher_->Handle(nullptr, init).sessionid(), 0u);

  // The second argument is the wait before a new session starts: the ten-second test below checks
  // that the next subscription comes about that long after the stream ends.
  StartLink(master_->address(), 200ms);
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  const std::vector<FakeMaster::Subscription> subs = master_->Subscriptions();
  ASSERT_EQ(subs.size(), 1u);
  // The subscription is made before any session exists, so it carries empty metadata, and the
  // gateway presents its own certificate.
  EXPECT_EQ(subs[0].metadata, "");
  EXPECT_EQ(subs[0].gateway_cert, test_support::service::ReadFileOrDie(certs_.File("gateway.crt")));
  const std::vector<FakeMaster::DeviceList> lists = master_->DeviceLists();
  ASSERT_EQ(lists.size(), 1u);
  // The first session is numbered 4096, and the next one is 4097. Device lists and streams carry
  // the number as decimal text.
  EXPECT_EQ(lists[0].session_id, 4096u);
  EXPECT_TRUE(lists[0].device_ids.empty());
  EXPECT_EQ(lists[0].metadata, "4096");
  EXPECT_EQ(master_->CommandStreamMetadata(), "4096");
  // Subscribing must come before the first device list is sent.
  EXPECT_LE(subs[0].at, lists[0].at);

  // INIT_CHAN with stray fields: the numbers alone.
  init.set_requestid(3);
  // The request id, device ids and packed request are all set here to show that INIT_CHAN ignores
  // them apart from echoing the request id.
  init.add_deviceids(5);
  *init.mutable_request() = Pack(ruvo::connect::GetDeviceListRequest());
  ASSERT_TRUE(master_->Send(init));
  std::optional<ruvo::master::CommandResponse> answer = master_->Answer(3, 5s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->sessionid(), 4096u);
  EXPECT_FALSE(answer->has_response());

  // The second argument selects TLS. Device 7003 below connects with true and reports
  // TLS_CONNECTED.
  ConnectDevice(7001, false);
  auto list = Unpacked<ruvo::connect::GetDeviceListResponse>(master_->Call(ruvo::connect::GetDeviceListRequest(), 5s));
  ASSERT_EQ(list.deviceinfos_size(), 1);
  EXPECT_EQ(list.deviceinfos(0).deviceid(), 7001u);

  ruvo::connect::SubscribeStatusRequest sub;
  sub.set_queuesize(8);
  Unpacked<ruvo::connect::SubscribeStatusResponse>(master_->Call(sub, 5s));
  // Subscribing opens one status channel, whose metadata is the session number.
  ASSERT_TRUE(master_->WaitForOpenChannels(1, 5s));
  EXPECT_THAT(master_->ChannelMetadata(), ElementsAre("4096"));
}

TEST_F(MasterLinkTest, DeviceListFollowsAPauseInStatusChanges) {
  StartGateway();
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  for (uint32_t id = 101; id <= 105; ++id) {
    // Even ids connect over TLS and odd ids over TCP.
    ConnectDevice(id, id % 2 == 0);
  }
  // Once the connections have been reported and all is quiet, five changes
  // 50 ms apart give one list, about 100 ms after the fifth.
  size_t lists = 0;
  // Each try samples the list count, sleeps 300 ms and samples again. A stable count whose last
  // list holds all five devices means the connection reports have settled. `lists` keeps that
  // settled count as the baseline.
  ASSERT_TRUE(test_support::WaitFor([&] {
    const size_t before = master_->DeviceLists().size();
    std::this_thread::sleep_for(300ms);
    lists = master_->DeviceLists().size();
    return lists == before && master_->DeviceLists().back().device_ids.size() == 5;
  }));
  // Notifies the manager directly and returns the time just after the notify, so timings are
  // measured from when the change was made.
  auto change = [](uint32_t id, proto::device::Status status) {
    proto::device::GetManager().NotifyChange({id, status, absl::Now()});
    return absl::Now();
  };
  absl::Time fifth;
  for (uint32_t id = 101; id <= 105; ++id) {
    fifth = change(id, proto::device::Status::TCP_CONNECTED);
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(master_->WaitForDeviceLists(lists + 1, 5s));
  // The extra 500 ms shows that the five changes produced exactly one list, not one per change.
  std::this_thread::sleep_for(500ms);
  std::vector<FakeMaster::DeviceList> got = master_->DeviceLists();
  ASSERT_EQ(got.size(), lists + 1);
  EXPECT_THAT(got.back().device_ids, ElementsAre(101, 102, 103, 104, 105));
  EXPECT_EQ(got.back().metadata, "4096");
  // The 95 ms floor leaves 5 ms of slack under the roughly 100 ms quiet period. The 1000 ms
  // ceiling catches a list that never waited for quiet.
  EXPECT_GE(got.back().at - fifth, absl::Milliseconds(95));
  EXPECT_LT(got.back().at - fifth, absl::Milliseconds(1000));

  // Changes to 257 (refused on TCP) and 513 (on TLS) alone cause no list,
  // also from devices the accept filter really refuses.
  change(201, proto::device::Status::TCP_NOT_ALLOWED);
  change(202, proto::device::Status::TLS_NOT_ALLOWED);
  // Allowing only 101–105 makes 203 and 204 really refused by the filter, not just reported as
  // refused.
  proto::device::AcceptFilter some;
  some.DeviceIDs = {101, 102, 103, 104, 105};
  ASSERT_TRUE(proto::device::GetManager().SetAcceptFilter(some).ok());
  ConnectRefused(203, false);
  ConnectRefused(204, true);
  // 500 ms is well past the quiet period, so any list caused by these refusals would have arrived
  // by now.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(master_->DeviceLists().size(), lists + 1);

  // A relevant change, then a change to 513 60 ms later: the list follows
  // about 100 ms after the second.
  const absl::Time first = change(101, proto::device::Status::TCP_CONNECTED);
  std::this_thread::sleep_for(60ms);
  const absl::Time last = change(205, proto::device::Status::TLS_NOT_ALLOWED);
  ASSERT_TRUE(master_->WaitForDeviceLists(lists + 2, 5s));
  // 80 ms leaves margin under the roughly 100 ms quiet period. Only then did the second change
  // surely land inside the period and restart it.
  if (last - first < absl::Milliseconds(80)) {
    EXPECT_GE(master_->DeviceLists().back().at - last, absl::Milliseconds(95));
  } else {
    // A loaded machine slept past the quiet period: the list followed the
    // first change, still not before its quiet period.
    EXPECT_GE(master_->DeviceLists().back().at - first, absl::Milliseconds(95));
  }
}

TEST_F(MasterLinkTest, MasterEndingTheStreamStartsANewSessionTenSecondsLater) {
  StartGateway(/*start_link=*/false);
  // The baseline subscriber count, taken before the link exists.
  const size_t before = Subscribers();
  StartLink(master_->address(), 10s);
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  // A live session holds one subscription on the device manager.
  ASSERT_TRUE(test_support::WaitFor([&] { return Subscribers() == before + 1; }));

  const absl::Time ended = absl::Now();
  master_->EndCommandStream();
  // Ending the command stream releases the session's subscription before the next session starts.
  ASSERT_TRUE(test_support::WaitFor([&] { return Subscribers() == before; }));
  ASSERT_TRUE(master_->WaitForSubscriptions(2, 15s));
  const FakeMaster::Subscription second = master_->Subscriptions()[1];
  // The window from 9.5 s to 12 s brackets the 10 s wait passed to StartLink.
  EXPECT_GE(second.at - ended, absl::Seconds(9.5));
  EXPECT_LT(second.at - ended, absl::Seconds(12));
  EXPECT_EQ(second.metadata, "");
  // The new session number is the previous one plus one: 4096 becomes 4097.
  EXPECT_EQ(second.session_id, 4097u);
  ASSERT_TRUE(master_->WaitForCommandStream(5s));
  EXPECT_EQ(master_->CommandStreamMetadata(), "4097");
  auto answer = master_->Call(ruvo::connect::GetAcceptFilterRequest(), 5s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->sessionid(), 4097u);
  // The new session sends a fresh device list tagged with its own number.
  EXPECT_EQ(master_->DeviceLists().back().metadata, "4097");
}

TEST_F(MasterLinkTest, MasterThatCannotBeTrustedGetsNoSession) {
  StartGateway(/*start_link=*/false);
  struct Case {
    const char* name;
    std::string cert;
    std::string key;
  };
  const Case cases[] = {
      {"signed by another CA", test_support::service::ReadFileOrDie(certs_.File("other_master.crt")),
       test_support::service::ReadFileOrDie(certs_.File("other_master_key.pem"))},
      {"not for the address", test_support::service::ReadFileOrDie(certs_.File("misnamed_master.crt")),
       test_support::service::ReadFileOrDie(certs_.File("misnamed_master_key.pem"))},
  };
  for (const Case& c : cases) {
    // Each fake master uses its own certificate and key but trusts the test CA, so only the
    // gateway's check of the master can fail.
    FakeMaster untrusted(c.cert, c.key, certs_.ca);
    test_support::service::LogCapture log;
    StartLink(untrusted.address(), 200ms);
    EXPECT_TRUE(test_support::WaitFor([&] { return log.Contains("Cannot setup the GRPC client"); })) << c.name;
    // The link is stopped before `untrusted` is destroyed at the end of the iteration.
    StopLink();
    EXPECT_TRUE(untrusted.Subscriptions().empty()) << c.name;
  }
}

TEST_F(MasterLinkTest, WithoutTheMasterCAFileTheGatewayWorksOn) {
  // The master CA file is removed before the gateway starts, so every link attempt fails to load
  // it.
  ASSERT_EQ(::unlink(certs_.File("master_ca.crt").c_str()), 0);
  test_support::service::LogCapture log;
  StartGateway(/*start_link=*/false);
  StartLink(master_->address(), 200ms);
  auto attempts = [&] {
    size_t n = 0;
    for (const std::string& line : log.Lines()) {
      n += line.find("Cannot load the root CA certificate: ") != std::string::npos;
    }
    return n;
  };
  // Three logged failures show that the link keeps retrying every 200 ms instead of giving up.
  EXPECT_TRUE(test_support::WaitFor([&] { return attempts() >= 3; }));
  EXPECT_TRUE(master_->Subscriptions().empty());
  ConnectDevice(7002, true);
  // The gateway's own Connect service still serves local clients without the master link.
  auto stub = ruvo::connect::Connect::NewStub(channel());
  grpc::ClientContext ctx;
  ruvo::connect::GetDeviceListResponse list;
  ASSERT_TRUE(stub->GetDeviceList(&ctx, {}, &list).ok());
  ASSERT_EQ(list.deviceinfos_size(), 1);
  EXPECT_EQ(list.deviceinfos(0).deviceid(), 7002u);
}

TEST_F(MasterLinkTest, StatusChannelsCarryEveryChange) {
  StartGateway();
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  ruvo::connect::SubscribeStatusRequest sub;
  sub.set_queuesize(16);
  const std::string a = Unpacked<ruvo::connect::SubscribeStatusResponse>(master_->Call(sub, 5s)).statuschanid();
  // The same request sent twice must yield two distinct channels.
  const std::string b = Unpacked<ruvo::connect::SubscribeStatusResponse>(master_->Call(sub, 5s)).statuschanid();
  EXPECT_TRUE(IsUUID(a)) << a;
  EXPECT_TRUE(IsUUID(b)) << b;
  EXPECT_NE(a, b);
  ASSERT_TRUE(master_->WaitForOpenChannels(2, 5s));

  ConnectDevice(7003, true);
  // One connection gives one status on each of the two channels, so exactly two statuses are
  // expected.
  ASSERT_TRUE(master_->WaitForStatuses(2, 5s));
  std::vector<std::string> ids;
  for (const ruvo::master::DeviceStatus& s : master_->Statuses()) {
    EXPECT_EQ(s.status().deviceid(), 7003u);
    EXPECT_EQ(s.status().status(), ruvo::connect::TLS_CONNECTED);
    // The timestamp is Unix seconds and must be within 5 s of now.
    EXPECT_NEAR(s.status().timestamp(), absl::ToUnixSeconds(absl::Now()), 5);
    ids.push_back(s.masterchanid());
  }
  // The channels deliver independently, so their order is not fixed.
  EXPECT_THAT(ids, testing::UnorderedElementsAre(a, b));

  // A negative queue size is refused before anything is subscribed.
  const size_t subscribers = Subscribers();
  sub.set_queuesize(-1);
  std::optional<ruvo::master::ErrorResponse> err = ErrorOf(master_->Call(sub, 5s).value());
  ASSERT_TRUE(err.has_value());
  // Code 3 is gRPC's InvalidArgument.
  EXPECT_EQ(err->code(), 3);
  EXPECT_EQ(err->msg(), "Cannot get device status stream: Invalid queue size: -1");
  EXPECT_EQ(Subscribers(), subscribers);
}

TEST_F(MasterLinkTest, LogChannelsCarryTheMatchingEventsAndEndWithTheSession) {
  StartGateway();
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  const size_t subscribers_before = Subscribers();
  simdev::SimDevice& seven = ConnectDevice(7, false);
  simdev::SimDevice& eight = ConnectDevice(8, true);

  ruvo::event::SubscribeRealtimeLogRequest filtered;
  filtered.set_queuesize(100);
  filtered.add_deviceids(7);
  // The filter matches on the high byte of the event code. Events 0x1301 and 0x13FF pass, and
  // 0x1400 does not. Delivered events report the code as 0x1300 and the low byte as the subcode,
  // as the checks below show.
  filtered.add_eventcodes(0x1300);
  const std::string chan =
      Unpacked<ruvo::event::SubscribeRealtimeLogResponse>(master_->Call(filtered, 5s)).logchanid();
  EXPECT_TRUE(IsUUID(chan)) << chan;
  // A subscription with queue size 0 is accepted, but it never receives an event.
  ruvo::event::SubscribeRealtimeLogRequest none;  // queue size 0: never room
  Unpacked<ruvo::event::SubscribeRealtimeLogResponse>(master_->Call(none, 5s));
  none.set_queuesize(-5);
  std::optional<ruvo::master::ErrorResponse> err = ErrorOf(master_->Call(none, 5s).value());
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->code(), 3);
  EXPECT_EQ(err->msg(), "Cannot make the log channel: Invalid queue size: -5");
  ruvo::connect::SubscribeStatusRequest status;
  status.set_queuesize(4);
  Unpacked<ruvo::connect::SubscribeStatusResponse>(master_->Call(status, 5s));
  // The three open channels are the filtered log, the zero-size log and the status channel. The
  // negative-size request opened nothing.
  ASSERT_TRUE(master_->WaitForOpenChannels(3, 5s));
  EXPECT_EQ(LogChannels(), 2u);

  using eventtest::Event;
  using eventtest::Record;
  seven.SendEvent(Record(Event(1, 7, 0x1301, "a")));
  seven.SendEvent(Record(Event(2, 7, 0x1400, "a")));  // another code
  eight.SendEvent(Record(Event(3, 8, 0x1302, "b")));  // another device
  seven.SendEvent(Record(Event(4, 7, 0x13FF, "a")), 365);
  ASSERT_TRUE(master_->WaitForEvents(2, 5s));
  // The extra 300 ms lets any wrongly matched event arrive before the count is checked.
  std::this_thread::sleep_for(300ms);
  const std::vector<ruvo::master::RealtimeEvent> events = master_->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].masterchanid(), chan);
  EXPECT_EQ(events[0].event().id(), 1u);
  EXPECT_EQ(events[1].event().id(), 4u);
  EXPECT_EQ(events[1].event().eventcode(), 0x1300u);
  EXPECT_EQ(events[1].event().subcode(), 0xFFu);

  // The session ends: every queue and channel of it goes.
  master_->EndCommandStream();
  EXPECT_TRUE(test_support::WaitFor([&] { return Subscribers() == subscribers_before; }));
  EXPECT_TRUE(test_support::WaitFor([&] { return LogChannels() == 0; }));
  EXPECT_TRUE(master_->WaitForOpenChannels(0, 5s));
}

// A burst of events goes up whole and in order; a channel the master ends
// while it waits for events releases its subscription at once, and the
// session goes on.
TEST_F(MasterLinkTest, LogChannelCarriesABurstInOrderAndEndsWhenTheMasterEndsIt) {
  StartGateway();
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  const size_t subscribers_before = Subscribers();
  simdev::SimDevice& device = ConnectDevice(9, false);
  ruvo::event::SubscribeRealtimeLogRequest sub;
  // The queue size of 10000 exceeds the 3000-event burst, so no event should be dropped for lack
  // of room.
  sub.set_queuesize(10000);
  Unpacked<ruvo::event::SubscribeRealtimeLogResponse>(master_->Call(sub, 5s));
  ruvo::connect::SubscribeStatusRequest status;
  status.set_queuesize(4);
  Unpacked<ruvo::connect::SubscribeStatusResponse>(master_->Call(status, 5s));
  ASSERT_TRUE(master_->WaitForOpenChannels(2, 5s));

  constexpr uint32_t kBurst = 3000;
  for (uint32_t id = 1; id <= kBurst; ++id) {
    device.SendEvent(eventtest::Record(eventtest::Event(id, 9, 0x1000, "u")));
  }
  // Twenty seconds leaves time for all 3000 events over one stream.
  ASSERT_TRUE(master_->WaitForEvents(kBurst, 20s)) << master_->Events().size();
  const std::vector<ruvo::master::RealtimeEvent> events = master_->Events();
  ASSERT_EQ(events.size(), kBurst);
  for (uint32_t i = 0; i < kBurst; ++i) {
    // ASSERT stops at the first event out of order instead of reporting thousands of failures.
    ASSERT_EQ(events[i].event().id(), i + 1) << "at " << i;
  }

  // No event is on its way: only the master's end can stop the channels.
  master_->EndChannels();
  EXPECT_TRUE(test_support::WaitFor([&] { return LogChannels() == 0; }));
  EXPECT_TRUE(test_support::WaitFor([&] { return Subscribers() == subscribers_before; }));
  EXPECT_TRUE(master_->WaitForOpenChannels(0, 5s));

  // The session carries on: a new subscription opens a new channel.
  Unpacked<ruvo::event::SubscribeRealtimeLogResponse>(master_->Call(sub, 5s));
  ASSERT_TRUE(master_->WaitForOpenChannels(1, 5s));
  device.SendEvent(eventtest::Record(eventtest::Event(kBurst + 1, 9, 0x1000, "u")));
  ASSERT_TRUE(master_->WaitForEvents(kBurst + 1, 5s));
  EXPECT_EQ(master_->Events().back().event().id(), kBurst + 1);
}

TEST_F(MasterLinkTest, ASlowCommandDoesNotHoldUpAFastOne) {
  StartGateway();
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  // The simulated device delays its reboot reply by 1500 ms.
  ConnectDevice(9, false).Script(proto::packet::Command::KX_CMD_REBOOT_DEVICE, {.delay = 1500ms});

  // Send does not wait for an answer, so the reboot stays pending while the next call runs.
  ASSERT_TRUE(master_->Send(Reboot(1001, 9)));
  std::this_thread::sleep_for(100ms);
  const absl::Time sent = absl::Now();
  ASSERT_TRUE(master_->Call(ruvo::connect::GetAcceptFilterRequest(), 5s).has_value());
  // Under 1000 ms means the fast call did not queue behind the 1500 ms reboot.
  EXPECT_LT(absl::Now() - sent, absl::Milliseconds(1000));
  // A 0 ms wait checks that the reboot answer has not arrived yet.
  EXPECT_FALSE(master_->Answer(1001, 0ms).has_value());
  std::optional<ruvo::master::CommandResponse> late = master_->Answer(1001, 5s);
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->response().type_url(), "orvelin.sdk/ruvo.device.RebootResponse");
}

TEST_F(MasterLinkTest, StreamFailingMidCommandDropsTheLateAnswer) {
  StartGateway();
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  // An 800 ms delay means the reboot reply comes after the stream is ended at about 100 ms.
  ConnectDevice(10, true).Script(proto::packet::Command::KX_CMD_REBOOT_DEVICE, {.delay = 800ms});
  test_support::service::LogCapture log;
  ASSERT_TRUE(master_->Send(Reboot(2002, 10)));
  std::this_thread::sleep_for(100ms);
  master_->EndCommandStream();
  // The late answer finds no stream; the gateway logs the failed send.
  EXPECT_TRUE(test_support::WaitFor([&] { return log.Contains("Cannot send the response: "); }));
  // The next session takes commands again.
  ASSERT_TRUE(master_->WaitForSubscriptions(2, 10s));
  ASSERT_TRUE(master_->WaitForCommandStream(5s));
  EXPECT_TRUE(master_->Call(ruvo::connect::GetAcceptFilterRequest(), 5s).has_value());
  // The dropped answer must not be delivered on the new session.
  EXPECT_FALSE(master_->Answer(2002, 0ms).has_value());
}

TEST_F(MasterLinkTest, MultiCommandsTakeTheEnvelopesDevices) {
  StartGateway();
  ASSERT_TRUE(master_->WaitForCommandStream(10s));
  simdev::SimDevice& dev = ConnectDevice(11, false);
  ruvo::device::LockMultiRequest req;
  req.add_deviceids(13);  // replaced by the envelope's list
  // The envelope's devices 11 and 12 replace 13. Device 11 is connected and 12 is not, so the
  // result is one success and one failure. That yields code 13 (Internal), with a per-device error
  // for 12 carrying code 5 (NotFound).
  std::optional<ruvo::master::ErrorResponse> err = ErrorOf(master_->Call(req, 5s, {11, 12}).value());
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->code(), 13);
  EXPECT_EQ(err->msg(), "Cannot lock: rpc error: code = Internal desc = 1 successes, 1 failures");
  ASSERT_EQ(err->deviceerrors_size(), 1);
  EXPECT_EQ(err->deviceerrors(0).deviceid(), 12u);
  EXPECT_EQ(err->deviceerrors(0).code(), 5);
  EXPECT_EQ(err->deviceerrors(0).msg(), "Not found");
  // Device 11 still received the lock command despite the overall error.
  EXPECT_TRUE(dev.ExpectCommand(proto::packet::Command::KX_CMD_LOCK_DEVICE, 2s));

  // An empty envelope list also replaces the request's 13, so no device is tried and no per-device
  // errors come back.
  err = ErrorOf(master_->Call(req, 5s, {}).value());
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->msg(), "Cannot lock: rpc error: code = NotFound desc = No device found");
  EXPECT_EQ(err->deviceerrors_size(), 0);
}

}  // namespace master_link_test
}  // namespace mastertest

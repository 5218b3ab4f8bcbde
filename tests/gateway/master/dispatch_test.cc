// Routing the master's commands: the table, the not-supported answers, and
// how an implementation's result becomes the answer.

#include "gateway/master/dispatch.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway/master/impls.h"
#include "gateway/master/response.h"
#include "gateway/service/service.h"
#include "orvelin/service/admin/admin.pb.h"
#include "orvelin/service/device/device.pb.h"
#include "orvelin/service/event/event.pb.h"
#include "orvelin/service/server/server.pb.h"
#include "orvelin/service/user/user.pb.h"
#include "support/master/fake_master.h"
#include "gateway/err/multi.h"
#include "absl/synchronization/notification.h"
#include "util/mem/calls.h"

namespace gateway::master {
namespace master_dispatch_test {

namespace pb = ::ruvo::connect;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::StartsWith;

// Stands in for the Connect implementation, so that each test scripts with EXPECT_CALL what a
// forwarded call returns and checks the request that the dispatcher passed on.
class MockConnect final : public service::connect::impl::ConnectImpl {
 public:
// Declares one unary mock from an RPC name. For example, GATEWAY_MOCK_CALL(Connect) becomes
// Connect(const pb::ConnectRequest&) returning absl::StatusOr<pb::ConnectResponse>. The macro is
// undefined after the list, so the short name stays inside this class.
#define GATEWAY_MOCK_CALL(Rpc) \
  MOCK_METHOD(absl::StatusOr<pb::Rpc##Response>, Rpc, (const pb::Rpc##Request&), (override));
  GATEWAY_MOCK_CALL(AddAsyncConnection)
  GATEWAY_MOCK_CALL(Connect)
  GATEWAY_MOCK_CALL(DeleteAsyncConnection)
  GATEWAY_MOCK_CALL(DisableSSL)
  GATEWAY_MOCK_CALL(DisableSSLMulti)
  GATEWAY_MOCK_CALL(Disconnect)
  GATEWAY_MOCK_CALL(DisconnectAll)
  GATEWAY_MOCK_CALL(EnableSSL)
  GATEWAY_MOCK_CALL(EnableSSLMulti)
  GATEWAY_MOCK_CALL(GetAcceptFilter)
  GATEWAY_MOCK_CALL(GetDeviceList)
  GATEWAY_MOCK_CALL(GetPendingList)
  GATEWAY_MOCK_CALL(GetSlaveDevice)
  GATEWAY_MOCK_CALL(SearchDevice)
  GATEWAY_MOCK_CALL(SetAcceptFilter)
  GATEWAY_MOCK_CALL(SetConnectionMode)
  GATEWAY_MOCK_CALL(SetConnectionModeMulti)
  GATEWAY_MOCK_CALL(SetSlaveDevice)
#undef GATEWAY_MOCK_CALL
  MOCK_METHOD(service::common::StreamResult<pb::StatusChange>, SubscribeStatus, (const pb::SubscribeStatusRequest&),
              (override));
};

// Builds a Dispatcher over the full table from Rows(), with Impls in which only connect is set.
// Requests whose service has an entry but no implementation among the impls are therefore answered
// as not supported.
class DispatchTest : public testing::Test {
 protected:
  // Wraps `message` the way the master sends it: request ID 5, the envelope's device list, and the
  // message packed under `prefix`. The default prefix differs from the "orvelin.sdk/" that answers
  // carry, so these tests also show that the prefix of an incoming request does not matter.
  ruvo::master::CommandResponse Run(const google::protobuf::Message& message,
                                    std::vector<uint32_t> device_ids = {},
                                    const std::string& prefix = "type.googleapis.com/") {
    ruvo::master::CommandRequest request;
    // Later checks depend on this value: the answer's requestid, and the "requestID: 5" that a
    // not-supported message quotes.
    request.set_requestid(5);
    // Multi entries take their devices from this envelope list, not from the packed request.
    request.mutable_deviceids()->Assign(device_ids.begin(), device_ids.end());
    *request.mutable_request() = mastertest::Pack(message, prefix);
    return dispatcher_.Handle(nullptr, request);
  }

  // EXPECT_TRUE records a failure but lets the test go on. A default ErrorResponse is returned, so
  // the checks that follow fail on empty fields instead of throwing from value().
  static ruvo::master::ErrorResponse Error(const ruvo::master::CommandResponse& response) {
    std::optional<ruvo::master::ErrorResponse> err = mastertest::ErrorOf(response);
    EXPECT_TRUE(err.has_value()) << response.ShortDebugString();
    return err.value_or(ruvo::master::ErrorResponse());
  }

  // Members are built in declaration order. connect_ must come before impls_, which takes its
  // address, and impls_ before dispatcher_, which is built from it. Reordering them would hand on
  // objects that are not yet built.
  MockConnect connect_;
  Impls impls_{.connect = &connect_};
  Dispatcher dispatcher_{Rows(), impls_};
};

// The whole table against every served service. CheckTable's third argument is the number of
// entries expected.
TEST(DispatchTableTest, EveryServedMethodHasAnEntryOrIsListedWithout) {
  std::vector<std::string> services;
  for (const service::ServiceRow& row : service::Services()) {
    services.emplace_back(row.name);
  }
  // This count changes whenever a served service is added or removed.
  EXPECT_EQ(services.size(), 36u);
  absl::Status st = CheckTable(Rows(), services, 291);
  EXPECT_TRUE(st.ok()) << st;
}

TEST(DispatchTableTest, CheckFindsGapsExtrasMultiMismatchesAndDuplicates) {
  // Copied from Rows(), so that the rows can be filtered and edited without touching the table the
  // dispatcher uses.
  std::vector<Row> rows(Rows().begin(), Rows().end());
  const std::vector<std::string> services = {"ruvo.connect.Connect", "ruvo.device.Device"};
  // Only the Connect and Device rows, for the two services.
  std::erase_if(rows, [](const Row& r) {
    // The service is identified by the proto package of the entry's request type.
    const std::string& pkg = r.request()->file()->package();
    return pkg != "ruvo.connect" && pkg != "ruvo.device";
  });
  // The trimmed table still has rows, because the "gap" case below finds GetDeviceList missing
  // after one erase. A count of 0 passes with it, so 0 means no count is checked.
  ASSERT_TRUE(CheckTable(rows, services, 0).ok());

  struct Case {
    const char* name;
    std::function<void(std::vector<Row>&)> change;
    std::string fault;
  };
  // "gap" drops the first row, whose method is Connect/GetDeviceList. "duplicate" repeats it.
  // "multi flag" marks it Multi. "extra" adds the last row of the full table, which belongs to
  // neither kept service. "count" changes nothing, so only the expected count of 291 can fail.
  const Case cases[] = {
      {"gap", [](std::vector<Row>& r) { r.erase(r.begin()); }, "ruvo.connect.Connect/GetDeviceList: no entry"},
      {"duplicate", [](std::vector<Row>& r) { r.push_back(r.front()); },
       "ruvo.connect.GetDeviceListRequest: more than one entry"},
      {"multi flag", [](std::vector<Row>& r) { r.front().multi = true; },
       "ruvo.connect.Connect/GetDeviceList: the entry's Multi flag is set"},
      {"extra", [](std::vector<Row>& r) { r.push_back(Rows().back()); }, "not the request of a served method"},
      {"count", [](std::vector<Row>&) {}, "entries instead of 291"},
  };
  // Each case edits a fresh copy, so only one fault is present at a time and the message shows
  // that fault.
  for (const Case& c : cases) {
    std::vector<Row> changed = rows;
    c.change(changed);
    absl::Status st = CheckTable(changed, services, std::string(c.name) == "count" ? 291 : 0);
    EXPECT_THAT(std::string(st.message()), HasSubstr(c.fault)) << c.name;
  }
}

// What the command stream knows of a command before it runs: the entry it
// reaches, and whether the type of its answer keeps it small.
TEST_F(DispatchTest, KindNamesTheEntryAndWhetherItsAnswerIsSmall) {
  // `small` is what Kind reports as small_type for the request's answer.
  struct Case {
    const char* name;
    ruvo::master::CommandRequest request;
    bool entry;  // reaches an entry of its own
    bool small;
  };
  auto wrapped = [](const google::protobuf::Message& m) {
    ruvo::master::CommandRequest r;
    *r.mutable_request() = mastertest::Pack(m);
    return r;
  };
  // A channel set-up that carries a packed request with an entry of its own still reaches no
  // entry. The request type is decided before the payload is looked at.
  ruvo::master::CommandRequest init_chan = wrapped(pb::GetDeviceListRequest());
  init_chan.set_requesttype(ruvo::master::CommandRequest::INIT_CHAN);
  const Case cases[] = {
      {"empty answer, a list in the request", wrapped(pb::DisconnectRequest()), true, true},
      {"a list inside the request", wrapped(pb::SetAcceptFilterRequest()), true, true},
      {"list", wrapped(pb::GetDeviceListRequest()), true, false},
      {"list inside a message", wrapped(pb::GetAcceptFilterRequest()), true, false},
      {"Multi", wrapped(pb::EnableSSLMultiRequest()), true, false},
      {"service not served here", wrapped(ruvo::device::LockRequest()), false, true},
      {"no entry", wrapped(ruvo::admin::GetInfoRequest()), false, true},
      {"channel set-up", init_chan, false, true},
  };
  // The last method index stands for "no entry". Every request without one must map to it, and
  // every request with one must map to something else.
  const uint32_t none = static_cast<uint32_t>(dispatcher_.Methods() - 1);
  // Collects the entries seen so far. A failed insert means two different requests reached the
  // same entry.
  std::set<uint32_t> entries;
  for (const Case& c : cases) {
    const CommandKind kind = dispatcher_.Kind(c.request);
    EXPECT_EQ(kind.small_type, c.small) << c.name;
    // The index stays below Methods() even for requests with no entry.
    EXPECT_LT(kind.method, dispatcher_.Methods()) << c.name;
    if (c.entry) {
      EXPECT_NE(kind.method, none) << c.name;
      EXPECT_TRUE(entries.insert(kind.method).second) << c.name;
    } else {
      EXPECT_EQ(kind.method, none) << c.name;
    }
  }
  // The same request under another type URL prefix reaches the same entry.
  ruvo::master::CommandRequest bare;
  *bare.mutable_request() = mastertest::Pack(pb::GetDeviceListRequest(), "");
  // cases[2] is GetDeviceList under the default prefix. Packed with an empty prefix, its key is
  // the same, so the lookup uses the type name and not the whole URL.
  EXPECT_EQ(dispatcher_.Kind(bare).method, dispatcher_.Kind(cases[2].request).method);
}

// A channel set-up is answered with the session and request IDs only, with no packed answer, even
// though it carries a GetDeviceList request.
TEST_F(DispatchTest, InitChanIsAnsweredWithTheNumbersOnly) {
  ruvo::master::CommandRequest request;
  request.set_requesttype(ruvo::master::CommandRequest::INIT_CHAN);
  request.set_requestid(41);
  request.add_deviceids(3);
  *request.mutable_request() = mastertest::Pack(pb::GetDeviceListRequest());
  // The session ID is set outside the dispatcher and copied into answers. It is put back to 0 at
  // the end, so that later tests do not see 12.
  SetSessionID(12);
  ruvo::master::CommandResponse out = dispatcher_.Handle(nullptr, request);
  EXPECT_EQ(out.sessionid(), 12u);
  EXPECT_EQ(out.requestid(), 41u);
  EXPECT_FALSE(out.has_response());
  SetSessionID(0);
}

TEST_F(DispatchTest, UnknownRequestTypeIsAnswered) {
  ruvo::master::CommandRequest request;
  // 7 is not a defined request type. It is answered with code 3, and its number appears in the
  // message.
  request.set_requesttype(static_cast<ruvo::master::CommandRequest::RequestType>(7));
  request.set_requestid(8);
  ruvo::master::CommandResponse out = dispatcher_.Handle(nullptr, request);
  EXPECT_EQ(out.requestid(), 8u);
  EXPECT_EQ(Error(out).code(), 3);
  EXPECT_EQ(Error(out).msg(), "Unknown request type: 7");
}

TEST_F(DispatchTest, RequestsWithoutAnEntryAreNotSupported) {
  ruvo::event::ClearLogRequest clear;
  clear.set_deviceid(9);
  // Requests from several services that have no entry, plus Reboot, whose entry has no
  // implementation here. All of them give the same code-3 answer, and each answer names the
  // request type.
  const std::vector<const google::protobuf::Message*> requests = {
      &clear,
      &static_cast<const google::protobuf::Message&>(ruvo::user::GetPINHashRequest::default_instance()),
      &ruvo::device::DeleteRootCARequest::default_instance(),
      &ruvo::admin::GetInfoRequest::default_instance(),
      &ruvo::server::SubscribeRequest::default_instance(),
      // The service exists, but its implementation is not among the impls.
      &ruvo::device::RebootRequest::default_instance(),
  };
  for (const google::protobuf::Message* m : requests) {
    ruvo::master::ErrorResponse err = Error(Run(*m));
    EXPECT_EQ(err.code(), 3) << m->GetTypeName();
    EXPECT_THAT(err.msg(), StartsWith(": Command is not supported: ")) << m->GetTypeName();
    EXPECT_THAT(err.msg(), HasSubstr(m->GetTypeName())) << m->GetTypeName();
  }
  // The message also quotes the envelope, so it shows the request ID that Run set.
  EXPECT_THAT(Error(Run(clear)).msg(), HasSubstr("requestID: 5"));

  // A type URL ending in "/" has an empty key; no packed request at all has
  // an empty type URL.
  ruvo::master::CommandRequest slash;
  // The prefix is followed by nothing, so the key looked up is empty.
  slash.mutable_request()->set_type_url("orvelin.sdk/");
  EXPECT_THAT(Error(dispatcher_.Handle(nullptr, slash)).msg(), StartsWith(": Command is not supported: "));
  // A default CommandRequest has no packed request at all. It goes the same not-supported way
  // instead of failing elsewhere.
  ruvo::master::CommandRequest none;
  EXPECT_THAT(Error(dispatcher_.Handle(nullptr, none)).msg(), StartsWith(": Command is not supported: "));
}

TEST_F(DispatchTest, NotSupportedQuotesALargeRequestInPart) {
  ruvo::master::CommandRequest request;
  request.mutable_request()->set_type_url("ruvo.nothing.HugeRequest");
  // 8 << 20 is 8,388,608 bytes. The quote of the request is cut, so the message stays within 4096
  // + 40 bytes and still names the type.
  request.mutable_request()->set_value(std::string(8 << 20, 'x'));
  const std::string msg = Error(dispatcher_.Handle(nullptr, request)).msg();
  EXPECT_LE(msg.size(), 4096u + 40u);
  EXPECT_THAT(msg, HasSubstr("ruvo.nothing.HugeRequest"));
}

TEST_F(DispatchTest, SingleDeviceCallsForwardTheRequestAndPackTheResponse) {
  pb::DisconnectRequest sent;
  sent.add_deviceids(31);
  EXPECT_CALL(connect_, Disconnect(_)).WillOnce([](const pb::DisconnectRequest& req) {
    // The packed request is passed on as sent, with its one device, 31. The envelope's devices {1,
    // 2} are not merged in.
    EXPECT_EQ(req.deviceids_size(), 1);  // the envelope's list is not used
    return pb::DisconnectResponse();
  });
  ruvo::master::CommandResponse out = Run(sent, {1, 2});
  // The answer is packed under "orvelin.sdk/" although the request came under
  // "type.googleapis.com/". An empty DisconnectResponse serializes to an empty value.
  EXPECT_EQ(out.response().type_url(), "orvelin.sdk/ruvo.connect.DisconnectResponse");
  EXPECT_TRUE(out.response().value().empty());
  EXPECT_EQ(out.requestid(), 5u);
}

TEST_F(DispatchTest, FailuresAreCodeThirteenWithTheStatusInTheText) {
  // MakeMultiError(2, entries) with one not-found entry for device 7 reads "1 successes, 1
  // failures": of 2 devices, 1 failed.
  gateway::err::ErrorResponses entries = gateway::err::GetNotFoundErrors({7});
  // A single-device call never reports entries, even when its status has some.
  EXPECT_CALL(connect_, SetConnectionMode(_)).WillOnce(Return(gateway::err::MakeMultiError(2, entries)));
  ruvo::master::ErrorResponse err = Error(Run(pb::SetConnectionModeRequest()));
  // Every failed call is code 13. The status code appears only in the text, as "rpc error: code =
  // ... desc = ...", after the command's "Cannot ..." phrase.
  EXPECT_EQ(err.code(), 13);
  EXPECT_EQ(err.msg(), "Cannot set connection mode: rpc error: code = Internal desc = 1 successes, 1 failures");
  EXPECT_EQ(err.deviceerrors_size(), 0);

  // An InvalidArgument status also gives code 13, so the answer's code does not follow the status
  // code.
  EXPECT_CALL(connect_, Connect(_)).WillOnce(Return(absl::InvalidArgumentError("bad")));
  err = Error(Run(pb::ConnectRequest()));
  EXPECT_EQ(err.code(), 13);
  EXPECT_EQ(err.msg(), "Cannot connect: rpc error: code = InvalidArgument desc = bad");
}

TEST_F(DispatchTest, MultiTakesTheEnvelopesDevicesAndReportsEveryEntry) {
  pb::SetConnectionModeMultiRequest sent;
  // The packed list is replaced by the envelope's {1, 2, 3}; the mock checks this.
  sent.add_deviceids(99);  // never used
  gateway::err::ErrorResponses entries = gateway::err::GetNotFoundErrors({2});
  *entries.Add() = entries[0];
  entries[1].set_deviceid(3);
  entries[1].set_code(13);
  entries[1].set_msg("device failed");
  EXPECT_CALL(connect_, SetConnectionModeMulti(_))
      .WillOnce([&](const pb::SetConnectionModeMultiRequest& req) -> absl::StatusOr<pb::SetConnectionModeMultiResponse> {
        EXPECT_THAT(std::vector<uint32_t>(req.deviceids().begin(), req.deviceids().end()),
                    testing::ElementsAre(1, 2, 3));
        // 3 devices, 2 entries: "1 successes, 2 failures". Both entries reach deviceerrors, in
        // their order.
        return gateway::err::MakeMultiError(3, entries);
      });
  ruvo::master::ErrorResponse err = Error(Run(sent, {1, 2, 3}));
  EXPECT_EQ(err.code(), 13);
  EXPECT_EQ(err.msg(), "Cannot set connection mode multi: rpc error: code = Internal desc = 1 successes, 2 failures");
  ASSERT_EQ(err.deviceerrors_size(), 2);
  EXPECT_EQ(err.deviceerrors(0).deviceid(), 2u);
  EXPECT_EQ(err.deviceerrors(0).msg(), "Not found");
  EXPECT_EQ(err.deviceerrors(1).deviceid(), 3u);

  // Refused before any device: no entries. An empty envelope stays empty.
  EXPECT_CALL(connect_, EnableSSLMulti(_)).WillOnce([](const pb::EnableSSLMultiRequest& req)
                                                        -> absl::StatusOr<pb::EnableSSLMultiResponse> {
    // The packed request named device 4, but the envelope is empty. The request's list is
    // therefore emptied, not kept.
    EXPECT_EQ(req.deviceids_size(), 0);
    return absl::NotFoundError("No device found");
  });
  pb::EnableSSLMultiRequest ssl;
  ssl.add_deviceids(4);
  err = Error(Run(ssl));
  EXPECT_EQ(err.msg(), "Cannot enable SSL multi: rpc error: code = NotFound desc = No device found");
  EXPECT_EQ(err.deviceerrors_size(), 0);
}

TEST_F(DispatchTest, SlowCommandsRunBesideFastOnes) {
  // Handle runs on the caller's thread; the session runs commands on a pool,
  // which the link tests cover end to end. Here: no lock is held across an
  // implementation call.
  absl::Notification release;
  // The slow call blocks inside its implementation until `release`. If Handle held a lock across
  // the call, the fast Run below would wait on it, `release` would never be notified, and the test
  // would hang.
  EXPECT_CALL(connect_, GetPendingList(_)).WillOnce([&](const pb::GetPendingListRequest&) {
    release.WaitForNotification();
    return pb::GetPendingListResponse();
  });
  EXPECT_CALL(connect_, GetAcceptFilter(_)).WillOnce(Return(pb::GetAcceptFilterResponse()));
  std::thread slow([&] { Run(pb::GetPendingListRequest()); });
  // The slow call is still blocked here, so this answer shows the fast command finished beside it.
  EXPECT_EQ(Run(pb::GetAcceptFilterRequest()).response().type_url(), "orvelin.sdk/ruvo.connect.GetAcceptFilterResponse");
  release.Notify();
  slow.join();
}

TEST_F(DispatchTest, ACommandCountsAsACallInFlightWhileItRuns) {
  // The idle trimmer hands memory back only while no call runs: a master's
  // command must count like a call of the gRPC API.
  const util::mem::Activity before = util::mem::GetActivity();
  EXPECT_CALL(connect_, GetPendingList(_)).WillOnce([&](const pb::GetPendingListRequest&) {
    // Inside the implementation, the command already counts as one more call in flight.
    EXPECT_EQ(util::mem::GetActivity().in_flight, before.in_flight + 1);
    return pb::GetPendingListResponse();
  });
  Run(pb::GetPendingListRequest());
  const util::mem::Activity after = util::mem::GetActivity();
  // Once Handle returns, the in-flight count is back to where it started, and exactly one call is
  // counted as ended.
  EXPECT_EQ(after.in_flight, before.in_flight);
  EXPECT_EQ(after.ended, before.ended + 1);
}

}  // namespace master_dispatch_test
}  // namespace gateway::master

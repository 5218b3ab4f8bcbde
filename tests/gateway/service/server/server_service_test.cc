// Server matching end to end: simulated devices over TCP and TLS send
// matching requests, a gRPC client subscribes, reads them and answers, and
// the devices receive the responses.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "support/server/server_graph.h"
#include "support/service/certs.h"
#include "support/service/service_fixture.h"
#include "support/wait/wait_for.h"
#include "gateway/service/user/impl/convert.h"
#include "util/conv/bytes.h"

namespace servertest {
namespace server_service_test {

using namespace std::chrono_literals;
using proto::packet::Command;
using test_support::WaitFor;
using test_support::service::LogCapture;
namespace api = ruvo::server;

// Handler reaches the handler inside the graph, so tests can check HasSubscriber without a gRPC
// round trip.
class ServerServiceTest : public servicetest::ServiceTest<ServerGraph> {
 protected:
  proto::command::server::DefaultServerHandler& Handler() { return *graph_->server_handler; }
};

// An open Subscribe stream, live once constructed.
struct Subscription {
  // The 60 s deadline bounds any read that would otherwise block for ever. Tests check
  // HasSubscriber right after construction, so the constructor waits for the server's initial
  // metadata before returning.
  Subscription(api::Server::Stub* stub, int32_t queue_size) {
    api::SubscribeRequest req;
    req.set_queuesize(queue_size);
    ctx.set_deadline(std::chrono::system_clock::now() + 60s);
    reader = stub->Subscribe(&ctx, req);
    reader->WaitForInitialMetadata();
  }
  // After End the stream is finished and Finish must not run again. Otherwise the stream is
  // cancelled, drained of any queued requests and finished, with its status ignored because a
  // cancelled call ends with an error.
  ~Subscription() {
    if (finished) {
      return;
    }
    ctx.TryCancel();
    api::ServerRequest drop;
    while (reader->Read(&drop)) {
    }
    reader->Finish().IgnoreError();
  }
  // A failed read records a test failure but returns an empty request, so the test goes on to
  // report its other checks.
  api::ServerRequest Next() {
    api::ServerRequest r;
    EXPECT_TRUE(reader->Read(&r));
    return r;
  }
  // Reads until the stream ends; its status.
  grpc::Status End() {
    // Any request still arriving counts as a failure; finished is set so the destructor skips its
    // own cancel and Finish.
    api::ServerRequest r;
    while (reader->Read(&r)) {
      ADD_FAILURE() << "unexpected request " << r.ShortDebugString();
    }
    finished = true;
    return reader->Finish();
  }

  bool finished = false;
  // Declared before reader, so the reader is destroyed first and never outlives the context it was
  // started with.
  grpc::ClientContext ctx;
  std::unique_ptr<grpc::ClientReader<api::ServerRequest>> reader;
};

// Builds a fixed-width field: "17" with n 32 gives '1', '7' and 30 zero bytes; longer text is cut
// to n.
std::vector<uint8_t> Padded(const std::string& text, size_t n) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.resize(n, 0);
  return out;
}

// Matches the device's copy of the gateway's response to (command, seq).
auto ResponseTo(Command command, uint16_t seq) {
  // Matching by command and sequence skips any other packet the device receives, such as responses
  // to other calls.
  return [=](const simdev::Received& r) {
    return r.header.IsResponse() && r.header.Command == command && r.header.SequenceNO == seq;
  };
}

// Device 7 sends one request of each kind: a card verify, a user-ID verify, an identify, two
// anti-passback checks and a user-phrase query.
TEST_P(ServerServiceTest, EachRequestKindIsStreamedWithItsFields) {
  auto& dev = Connect(7);
  Subscription sub(graph_->stub.get(), 16);
  const std::vector<uint8_t> card(32, 0xC5);
  std::vector<uint8_t> dual = Padded("17", 32);
  const std::vector<uint8_t> second = Padded("42", 32);
  dual.insert(dual.end(), second.begin(), second.end());
  dev.SendRequestWithSeq(1, Command::KX_CMD_SERVER_VERIFY, 0, 0, 0x102, card);
  dev.SendRequestWithSeq(2, Command::KX_CMD_SERVER_VERIFY, 0, 1, 0, Padded("1234", 32));
  dev.SendRequestWithSeq(3, Command::KX_CMD_SERVER_IDENTIFY, 0, 1, 0, {9, 8, 7, 6});
  // Requests 4 and 5 carry the same two 32-byte IDs; with the last argument 1 both are streamed,
  // with 2 only the first.
  dev.SendRequestWithSeq(4, Command::KX_CMD_CHECK_APB_VIOLATION, 0, 0, 1, dual);
  dev.SendRequestWithSeq(5, Command::KX_CMD_CHECK_APB_VIOLATION, 0, 0, 2, dual);
  dev.SendRequestWithSeq(6, Command::KX_CMD_QUERY_USER_PHRASE, 0, 0, 0, Padded("alice", 32));

  // Each request has its own task: their order is not kept.
  std::map<uint32_t, api::ServerRequest> got;
  // Exactly six requests are read and keyed by seqno, so arrival order does not matter; a map of
  // size 6 also shows no seqno came twice.
  for (int i = 0; i < 6; ++i) {
    api::ServerRequest r = sub.Next();
    EXPECT_EQ(r.deviceid(), 7u);
    got[r.seqno()] = r;
  }
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1].reqtype(), api::VERIFY_REQUEST);
  EXPECT_TRUE(got[1].verifyreq().iscard());
  EXPECT_EQ(got[1].verifyreq().cardtype(), ruvo::card::CARD_TYPE_SECURE);
  // Card data travels as raw bytes: all 32 bytes of 0xC5 reach the client unchanged.
  EXPECT_EQ(got[1].verifyreq().carddata(), std::string(card.begin(), card.end()));
  EXPECT_EQ(got[1].verifyreq().userid(), "");
  EXPECT_FALSE(got[1].has_identifyreq() || got[1].has_globalapbreq() || got[1].has_userphrasereq());
  EXPECT_FALSE(got[2].verifyreq().iscard());
  EXPECT_EQ(got[2].verifyreq().userid(), "1234");
  EXPECT_EQ(got[2].verifyreq().carddata(), "");
  EXPECT_EQ(got[3].reqtype(), api::IDENTIFY_REQUEST);
  EXPECT_EQ(got[3].identifyreq().templateformat(), ruvo::finger::TEMPLATE_FORMAT_ISO);
  // Template bytes pass through as they are, with the template format set to ISO.
  EXPECT_EQ(got[3].identifyreq().templatedata(), std::string("\x09\x08\x07\x06"));
  EXPECT_FALSE(got[3].has_verifyreq());
  EXPECT_EQ(got[4].reqtype(), api::GLOBAL_APB_REQUEST);
  EXPECT_EQ(std::vector<std::string>(got[4].globalapbreq().userids().begin(), got[4].globalapbreq().userids().end()),
            (std::vector<std::string>{"17", "42"}));
  EXPECT_EQ(std::vector<std::string>(got[5].globalapbreq().userids().begin(), got[5].globalapbreq().userids().end()),
            (std::vector<std::string>{"17"}));
  EXPECT_FALSE(got[4].has_verifyreq() || got[4].has_identifyreq() || got[4].has_userphrasereq());
  EXPECT_EQ(got[6].reqtype(), api::USER_PHRASE_REQUEST);
  EXPECT_EQ(got[6].userphrasereq().userid(), "alice");
  // The gateway acknowledges none of them.
  for (const auto& r : dev.ReceivedPackets()) {
    EXPECT_FALSE(r.header.IsResponse() && r.header.Command == Command::KX_CMD_SERVER_VERIFY);
  }
}

TEST_P(ServerServiceTest, SequenceNumberGoesOutAndComesBack) {
  auto& dev = Connect(7);
  Subscription sub(graph_->stub.get(), 4);
  // 0xFFFF, the largest 16-bit sequence number, must reach the client as 65535 and return in the
  // response header.
  dev.SendRequestWithSeq(0xFFFF, Command::KX_CMD_SERVER_VERIFY, 0, 0, 2, std::vector<uint8_t>(32, 1));
  api::ServerRequest r = sub.Next();
  EXPECT_EQ(r.seqno(), 65535u);

  api::HandleVerifyRequest answer;
  answer.set_deviceid(r.deviceid());
  answer.set_seqno(r.seqno());
  answer.set_errcode(api::VERIFY_FAIL);
  api::HandleVerifyResponse resp;
  ASSERT_TRUE(Call(&api::Server::Stub::HandleVerify, answer, &resp).ok());
  simdev::Received got;
  ASSERT_TRUE(dev.ExpectPacket(ResponseTo(Command::KX_CMD_SERVER_VERIFY, 0xFFFF), 5s, &got));
  EXPECT_EQ(got.header.Flag & proto::packet::kFlagResponse, proto::packet::kFlagResponse);
  // VERIFY_FAIL is answered with code 0xFED3, both params zero, TotalNo 1 and no payload.
  EXPECT_EQ(got.header.Code, 0xFED3);
  EXPECT_EQ(got.header.Param1, 0u);
  EXPECT_EQ(got.header.Param2, 0u);
  EXPECT_EQ(got.header.TotalNo, 1u);
  EXPECT_EQ(got.header.PayloadSize, 0u);
  EXPECT_TRUE(got.payload.empty());
}

// What one Handle call must put on the wire.
struct Sent {
  Command command;
  uint16_t seq;
  uint16_t code;
  uint32_t param1;
  std::string payload;
};

// Each Handle call turns its errcode into the header code. SUCCESS gives 0 and IDENTIFY_FAIL
// 0xFED2. HARD_APB_VIOLATION gives 0xFB4E with the zone id in Param1, and CANNOT_FIND_USER gives
// 0xFD36 with the phrase as payload.
TEST_P(ServerServiceTest, EachHandleCallSendsItsResponse) {
  auto& dev = Connect(7);
  // No request needs to precede an answer: the gateway keeps no record.
  auto expect = [&](const grpc::Status& status, const Sent& want) {
    // An ASSERT inside the lambda returns only from the lambda, so a failed case still lets the
    // later ones run.
    ASSERT_TRUE(status.ok()) << status.error_message();
    simdev::Received got;
    ASSERT_TRUE(dev.ExpectPacket(ResponseTo(want.command, want.seq), 5s, &got));
    EXPECT_EQ(got.header.Code, want.code);
    EXPECT_EQ(got.header.Param1, want.param1);
    EXPECT_EQ(got.header.Param2, 0u);
    EXPECT_EQ(got.header.PayloadSize, want.payload.size());
    EXPECT_EQ(std::string(got.payload.begin(), got.payload.end()), want.payload);
  };
  {
    api::HandleVerifyRequest req;
    req.set_deviceid(7);
    req.set_seqno(70000);
    req.set_errcode(api::SUCCESS);
    api::HandleVerifyResponse resp;
    // Seqno 70000 is cut to 16 bits on the wire: 70000 - 65536 = 4464.
    expect(Call(&api::Server::Stub::HandleVerify, req, &resp), {Command::KX_CMD_SERVER_VERIFY, 4464, 0, 0, ""});
  }
  {
    api::HandleIdentifyRequest req;
    req.set_deviceid(7);
    req.set_seqno(11);
    req.set_errcode(api::IDENTIFY_FAIL);
    api::HandleIdentifyResponse resp;
    expect(Call(&api::Server::Stub::HandleIdentify, req, &resp), {Command::KX_CMD_SERVER_IDENTIFY, 11, 0xFED2, 0, ""});
  }
  {
    api::HandleGlobalAPBRequest req;
    req.set_deviceid(7);
    req.set_seqno(12);
    req.set_errcode(api::HARD_APB_VIOLATION);
    req.set_zoneid(7);
    api::HandleGlobalAPBResponse resp;
    expect(Call(&api::Server::Stub::HandleGlobalAPB, req, &resp),
           {Command::KX_CMD_CHECK_APB_VIOLATION, 12, 0xFB4E, 7, ""});
  }
  // An empty phrase must give a zero-size payload, not a padded one.
  for (const auto& [seq, phrase] : {std::pair<uint16_t, std::string>{13, "abc"}, {14, ""}}) {
    api::HandleUserPhraseRequest req;
    req.set_deviceid(7);
    req.set_seqno(seq);
    req.set_errcode(api::CANNOT_FIND_USER);
    req.set_userphrase(phrase);
    api::HandleUserPhraseResponse resp;
    expect(Call(&api::Server::Stub::HandleUserPhrase, req, &resp),
           {Command::KX_CMD_QUERY_USER_PHRASE, seq, 0xFD36, 0, phrase});
  }
}

// Without a subscriber the gateway logs the warning and sends no response; the 200 ms wait bounds
// the check for that absent packet.
TEST_P(ServerServiceTest, WithoutSubscriberTheRequestIsDroppedWithAWarning) {
  auto& dev = Connect(7);
  LogCapture log;
  dev.SendRequestWithSeq(21, Command::KX_CMD_SERVER_VERIFY, 0, 0, 2, std::vector<uint8_t>(32, 1));
  EXPECT_TRUE(WaitFor([&] { return log.Contains("No server channel to verify"); }));
  EXPECT_FALSE(dev.ExpectPacket(ResponseTo(Command::KX_CMD_SERVER_VERIFY, 21), 200ms));
}

// The second Subscribe is refused with INTERNAL and End drains it, while the first subscription
// still gets the next request.
TEST_P(ServerServiceTest, SecondSubscriberIsRefusedWhileTheFirstGoesOn) {
  auto& dev = Connect(7);
  Subscription first(graph_->stub.get(), 4);
  {
    Subscription second(graph_->stub.get(), 4);
    grpc::Status s = second.End();
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), "Server channel is already subscribed. Unsubscribe it first");
  }
  dev.SendRequestWithSeq(3, Command::KX_CMD_QUERY_USER_PHRASE, 0, 0, 0, Padded("bob", 32));
  EXPECT_EQ(first.Next().userphrasereq().userid(), "bob");
}

// Unsubscribe closes the open stream with an OK status; after that, a device request finds no
// channel and is logged as dropped.
TEST_P(ServerServiceTest, UnsubscribeEndsTheStreamAndLaterRequestsAreDropped) {
  auto& dev = Connect(7);
  Subscription sub(graph_->stub.get(), 4);
  dev.SendRequestWithSeq(1, Command::KX_CMD_SERVER_VERIFY, 0, 1, 0, Padded("5", 32));
  EXPECT_EQ(sub.Next().seqno(), 1u);
  api::UnsubscribeResponse resp;
  ASSERT_TRUE(Call(&api::Server::Stub::Unsubscribe, api::UnsubscribeRequest(), &resp).ok());
  grpc::Status end = sub.End();
  EXPECT_TRUE(end.ok()) << end.error_message();
  LogCapture log;
  dev.SendRequestWithSeq(2, Command::KX_CMD_SERVER_VERIFY, 0, 1, 0, Padded("5", 32));
  EXPECT_TRUE(WaitFor([&] { return log.Contains("No server channel to verify"); }));
  // Without a subscription Unsubscribe still answers OK.
  EXPECT_TRUE(Call(&api::Server::Stub::Unsubscribe, api::UnsubscribeRequest(), &resp).ok());
}

// The subscription must be freed both when the client cancels and when it drops its reader and
// context without finishing the call. The new subscription at the end shows the slot is free
// again.
TEST_P(ServerServiceTest, CancelledSubscriberFreesTheSubscriptionAtOnce) {
  {
    Subscription sub(graph_->stub.get(), 4);
    ASSERT_TRUE(Handler().HasSubscriber());
    sub.ctx.TryCancel();
    // No device request is needed to notice it.
    EXPECT_TRUE(WaitFor([&] { return !Handler().HasSubscriber(); }));
  }
  {
    auto ctx = std::make_unique<grpc::ClientContext>();
    api::SubscribeRequest req;
    req.set_queuesize(4);
    auto reader = graph_->stub->Subscribe(ctx.get(), req);
    reader->WaitForInitialMetadata();
    ASSERT_TRUE(Handler().HasSubscriber());
    // The reader goes before the context it was started with.
    reader.reset();  // the client goes away without a word
    ctx.reset();
    EXPECT_TRUE(WaitFor([&] { return !Handler().HasSubscriber(); }));
  }
  Subscription next(graph_->stub.get(), 4);
  EXPECT_TRUE(Handler().HasSubscriber());
}

// Twenty card bytes, 0xA0 to 0xB3, shorter than the 32-byte fields above, must reach the client
// unchanged on either link.
TEST_P(ServerServiceTest, CardDataIsTheSameOverTcpAndTls) {
  auto& dev = Connect(7);
  Subscription sub(graph_->stub.get(), 4);
  std::vector<uint8_t> card(20);
  for (size_t i = 0; i < card.size(); ++i) {
    card[i] = static_cast<uint8_t>(0xA0 + i);
  }
  dev.SendRequestWithSeq(8, Command::KX_CMD_SERVER_VERIFY, 0, 0, 1, card);
  EXPECT_EQ(sub.Next().verifyreq().carddata(), std::string(card.begin(), card.end()));
}

// Device 99 is never connected, so the answer cannot be delivered and fails with NOT_FOUND.
TEST_P(ServerServiceTest, AnswerForAnUnconnectedDeviceIsNotFound) {
  api::HandleGlobalAPBRequest req;
  req.set_deviceid(99);
  api::HandleGlobalAPBResponse resp;
  grpc::Status s = Call(&api::Server::Stub::HandleGlobalAPB, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
}

// A negative queue size ends the stream with INVALID_ARGUMENT and leaves no subscriber registered.
TEST_P(ServerServiceTest, NegativeQueueSizeIsRefused) {
  Subscription sub(graph_->stub.get(), -1);
  grpc::Status s = sub.End();
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "Invalid queue size: -1");
  EXPECT_FALSE(Handler().HasSubscriber());
}

// An external Python client subscribes on the graph's port with its CA file and prints what it
// parses. The device sends only once the subscription shows, since without one the request would
// be dropped.
TEST_P(ServerServiceTest, PythonClientParsesAUserIDThatIsNotUtf8) {
  auto& dev = Connect(7);
  std::string output;
  int rc = -1;
  std::thread client([&] {
    const std::string cmd = std::string("/usr/bin/python3 ") + TEST_SOURCE_DIR +
                            "/gateway/service/server/server_client.py " + PY_PROTO_DIR + " " +
                            std::to_string(graph_->port()) + " " + graph_->CAFile();
    rc = test_support::service::RunCommand(cmd, &output);
  });
  const bool subscribed = WaitFor([&] { return Handler().HasSubscriber(); }, 30s);
  if (subscribed) {
    // 0xFF and 0xFE are not valid UTF-8; the expected output shows each replaced by U+FFFD, EF BF
    // BD in UTF-8.
    std::vector<uint8_t> id = {'a', 'b', 0xFF, 0xFE, 'c'};
    id.resize(32, 0);
    dev.SendRequestWithSeq(5, Command::KX_CMD_SERVER_VERIFY, 0, 1, 0, id);
  }
  // The thread is joined before any ASSERT, since returning with a joinable std::thread would call
  // std::terminate.
  client.join();
  ASSERT_TRUE(subscribed) << output;
  ASSERT_EQ(rc, 0) << output;
  EXPECT_EQ(output, "VERIFY_REQUEST 7 5 False ab\xEF\xBF\xBD\xEF\xBF\xBD" "c\n");
}

// An answer with a user sets Param1 to 1 and carries the user's device record. It starts with an
// 8-byte payload header whose Size covers the rest, then the record, which must equal
// ConvertToKXInfo of the same user.
TEST_P(ServerServiceTest, AnswerWithAUserCarriesItsDeviceRecord) {
  auto& dev = Connect(7);
  api::HandleVerifyRequest req;
  req.set_deviceid(7);
  req.set_seqno(31);
  req.set_errcode(api::SUCCESS);
  ruvo::user::UserInfo* user = req.mutable_user();
  user->mutable_hdr()->set_id("10");
  user->mutable_hdr()->set_numofcard(1);
  user->set_name("Kim");
  user->set_pin("1234");
  ruvo::card::CSNCardData* card = user->add_cards();
  card->set_type(ruvo::card::CARD_TYPE_CSN);
  card->set_size(4);
  card->set_data("\x01\x02\x03\x04");
  user->add_accessgroupids(3);
  api::HandleVerifyResponse resp;
  ASSERT_TRUE(Call(&api::Server::Stub::HandleVerify, req, &resp).ok());
  simdev::Received got;
  ASSERT_TRUE(dev.ExpectPacket(ResponseTo(Command::KX_CMD_SERVER_VERIFY, 31), 5s, &got));
  EXPECT_EQ(got.header.Param1, 1u);
  EXPECT_EQ(got.header.Code, 0u);
  EXPECT_EQ(got.header.PayloadSize, got.payload.size());
  util::conv::Reader r(got.payload);
  auto outer = proto::packet::PayloadHeader::Parse(r.Bytes(8));
  ASSERT_TRUE(outer.ok());
  EXPECT_EQ(outer->Size, got.payload.size() - 8);
  proto::command::user::data::KXUserInfo back;
  ASSERT_TRUE(back.Unmarshall(r, outer->Size).ok());
  EXPECT_EQ(back, gateway::service::user::impl::ConvertToKXInfo(*user));
}

// A user without a header is refused with INVALID_ARGUMENT and nothing is sent for it.
TEST_P(ServerServiceTest, UserThatFailsItsCheckIsRefusedAndNothingIsSent) {
  auto& dev = Connect(7);
  api::HandleIdentifyRequest no_header;
  no_header.set_deviceid(7);
  no_header.set_seqno(32);
  no_header.mutable_user()->set_name("x");
  api::HandleIdentifyResponse resp;
  grpc::Status s = Call(&api::Server::Stub::HandleIdentify, no_header, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "User header should not be null");

  api::HandleIdentifyRequest one_template = no_header;
  one_template.set_seqno(33);
  ruvo::user::UserInfo* user = one_template.mutable_user();
  user->mutable_hdr()->set_id("10");
  user->mutable_hdr()->set_numoffinger(1);
  ruvo::finger::FingerData* finger = user->add_fingers();
  // One 384-byte template with a finger count of 1 is refused; the error may name the user id "10"
  // but must not echo template bytes.
  finger->add_templates(std::string(384, '\x11'));
  s = Call(&api::Server::Stub::HandleIdentify, one_template, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message().find("\x11"), std::string::npos);  // never template bytes
  EXPECT_TRUE(s.error_message().find("10") != std::string::npos) << s.error_message();

  // The connection is looked up first.
  no_header.set_deviceid(99);
  // The same headerless user sent to unconnected device 99 fails with NOT_FOUND rather than
  // INVALID_ARGUMENT.
  s = Call(&api::Server::Stub::HandleIdentify, no_header, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
  // None of the three refused calls puts an identify packet on device 7's link.
  EXPECT_FALSE(dev.ExpectPacket(
      [](const simdev::Received& r) { return r.header.Command == Command::KX_CMD_SERVER_IDENTIFY; }, 200ms));
}

// Each test runs for both values of the Bool parameter, which the file's description gives as TCP
// and TLS links.
INSTANTIATE_TEST_SUITE_P(Links, ServerServiceTest, testing::Bool(), servicetest::LinkName);

}  // namespace server_service_test
}  // namespace servertest

// The server-matching handler: request decoding, the one subscriber queue
// (parking, hand-over, closing, the bound on parked requests) and the
// responses as built for the transport.

#include "proto/command/server/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/service/certs.h"
#include "support/wait/wait_for.h"
#include "util/conv/bytes.h"
#include "util/log/log.h"

namespace proto::command::server {
namespace server_handler_test {

using proto::packet::Command;
using proto::packet::PacketHeader;
using proto::packet::SharedBytes;
using proto::packet::SimplePacket;
using test_support::service::LogCapture;

// A transport that records the responses it is asked to send.
class RecordingPackets final : public packet::CmdPacketHandler {
 public:
  // The receive and plain send hooks do nothing, because only responses are checked.
  void ReceiveAsyncPacket(const ConnPtr&, queue::ResponseQueuePtr, int64_t, packet::ReceivedCallback) override {}
  void ReceiveAsyncPacketMulti(const ConnPtr&, queue::ResponseQueuePtr, int64_t,
                               std::function<void(packet::DataResult)>) override {}
  void ReceiveSyncPacket(const ConnPtr&, int64_t, packet::ReceivedCallback) override {}
  void SendAsyncPacket(const ConnPtr&, SimplePacket, int64_t, socket::tcp::AsyncSendCallback) override {}
  void SendSyncPacket(const ConnPtr&, SimplePacket, std::function<void(absl::Status)>) override {}
  // Stores the packet under the mutex, then calls `done` with `result` after releasing the lock.
  // Setting `result` makes every send report that status.
  void SendRespPacket(const ConnPtr&, SimplePacket p, socket::tcp::RespSendCallback done) override {
    {
      std::lock_guard lock(mu);
      sent.push_back(std::move(p));
    }
    done(result);
  }
  queue::PendingTable& Pending() override { return pending; }

  // Guards `sent`, which the handler may fill from other threads.
  std::mutex mu;
  std::vector<SimplePacket> sent;
  // Default-constructed, so it is OK until a test sets a failure.
  absl::Status result;
  queue::PendingTable pending;
};

// Builds a request from device 7 with the given sequence number. A payload_size of UINT32_MAX
// means the real payload length is used. Any other value goes into the header as it is, so a test
// can claim a size different from the bytes behind it.
SimplePacket Request(Command command, uint32_t param1, uint32_t param2, std::vector<uint8_t> payload,
                     uint16_t seq = 9, uint32_t payload_size = UINT32_MAX) {
  const uint32_t size = payload_size == UINT32_MAX ? static_cast<uint32_t>(payload.size()) : payload_size;
  return SimplePacket(PacketHeader::Make(7, 0, seq, 0, 1, size, 0, command, param1, param2),
                      SharedBytes(std::move(payload)));
}

// The text followed by zeros up to n bytes. A longer text is cut to n.
std::vector<uint8_t> Padded(const std::string& text, size_t n) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.resize(n, 0);
  return out;
}

// Param1 0 marks a card. CardType takes 2 from param2 0x102. Sequence number 0xFFFF arrives as
// 65535, and only VerifyReq is set.
TEST(ServerRequestDecodeTest, EachKindTakesItsHeaderFields) {
  const std::vector<uint8_t> card(32, 0xAB);
  auto verify = data::DecodeRequest(Request(Command::KX_CMD_SERVER_VERIFY, 0, 0x102, card, 0xFFFF));
  ASSERT_TRUE(verify.ok()) << verify.status();
  EXPECT_EQ(verify->ReqType, data::RequestType::kVerify);
  EXPECT_EQ(verify->DeviceID, 7u);
  EXPECT_EQ(verify->SeqNO, 65535u);
  EXPECT_EQ(*verify->VerifyReq, (KXVerifyRequest{.IsCard = true, .CardType = 2, .Data = card}));
  EXPECT_FALSE(verify->IdentifyReq || verify->APBReq || verify->UserPhraseReq);

  auto by_id = data::DecodeRequest(Request(Command::KX_CMD_SERVER_VERIFY, 1, 0, Padded("1234", 32)));
  ASSERT_TRUE(by_id.ok());
  // Param1 1 is not a card.
  EXPECT_FALSE(by_id->VerifyReq->IsCard);

  auto identify = data::DecodeRequest(Request(Command::KX_CMD_SERVER_IDENTIFY, 2, 0, {1, 2, 3}));
  ASSERT_TRUE(identify.ok());
  // For identify, param1 becomes the template format.
  EXPECT_EQ(*identify->IdentifyReq, (KXIdentifyRequest{.TemplateFormat = 2, .Data = {1, 2, 3}}));

  for (uint32_t param2 : {1u, 2u}) {
    auto apb = data::DecodeRequest(Request(Command::KX_CMD_CHECK_APB_VIOLATION, 0, param2, Padded("17", 64)));
    ASSERT_TRUE(apb.ok());
    EXPECT_EQ(apb->ReqType, data::RequestType::kAPB);
    // Param2 1 means dual and 2 does not.
    EXPECT_EQ(apb->APBReq->IsDual, param2 == 1);
  }

  auto phrase = data::DecodeRequest(Request(Command::KX_CMD_QUERY_USER_PHRASE, 0, 0, Padded("9", 32)));
  ASSERT_TRUE(phrase.ok());
  // The user ID keeps its zero padding, all 32 bytes.
  EXPECT_EQ(phrase->UserPhraseReq->UserID, Padded("9", 32));
}

TEST(ServerRequestDecodeTest, DataIsCutToThePayloadSize) {
  // A payload deciphered on plain TCP keeps the cipher's zero padding.
  std::vector<uint8_t> padded(32, 0);
  for (int i = 0; i < 20; ++i) {
    padded[i] = static_cast<uint8_t>(i + 1);
  }
  auto req = data::DecodeRequest(Request(Command::KX_CMD_SERVER_VERIFY, 0, 2, padded, 1, 20));
  ASSERT_TRUE(req.ok());
  // Only the 20 bytes that PayloadSize names become Data.
  EXPECT_EQ(req->VerifyReq->Data, std::vector<uint8_t>(padded.begin(), padded.begin() + 20));
}

TEST(ServerRequestDecodeTest, RefusesOtherCommandsAndShortAntiPassback) {
  auto other = data::DecodeRequest(Request(static_cast<Command>(0x2013), 0, 0, {}));
  // 0x2013 is 8211 in the message.
  EXPECT_EQ(other.status().message(), "Server matching Command(8211) is not supported");
  // Anti-passback needs at least 32 bytes, so 31 is refused.
  auto shortAPB = data::DecodeRequest(Request(Command::KX_CMD_CHECK_APB_VIOLATION, 0, 0, Padded("17", 31)));
  EXPECT_EQ(shortAPB.status().message(), "Invalid APB request: 31 bytes < 32");
  // PayloadSize counts, not the bytes behind it.
  auto cut = data::DecodeRequest(Request(Command::KX_CMD_CHECK_APB_VIOLATION, 0, 0, Padded("17", 32), 1, 16));
  // 32 bytes are sent, but PayloadSize 16 is below the 32 needed.
  EXPECT_FALSE(cut.ok());
}

class ServerHandlerTest : public testing::Test {
 protected:
  // A card verify with the given sequence number and a 2-byte payload.
  absl::Status Verify(uint16_t seq) {
    return handler_.HandleRequest(Request(Command::KX_CMD_SERVER_VERIFY, 0, 2, {1, 2}, seq));
  }

  RecordingPackets packets_;
  // Declared after packets_, so the transport is built before the handler and outlives it.
  DefaultServerHandler handler_{packets_};
};

// With no subscriber each kind returns its own error and logs the same text. The APB case uses
// param2 1 and 64 bytes so that it passes decoding and reaches the channel check.
TEST_F(ServerHandlerTest, WithoutSubscriberRequestsAreDroppedWithAWarning) {
  LogCapture log;
  struct Case {
    Command command;
    uint32_t param2;
    const char* text;
  };
  for (const Case& c : {Case{Command::KX_CMD_SERVER_VERIFY, 0, "No server channel to verify"},
                        Case{Command::KX_CMD_SERVER_IDENTIFY, 0, "No server channel to identify"},
                        Case{Command::KX_CMD_CHECK_APB_VIOLATION, 1, "No server channel to check APB"},
                        Case{Command::KX_CMD_QUERY_USER_PHRASE, 0, "No server channel to get user phrase"}}) {
    absl::Status s = handler_.HandleRequest(Request(c.command, 0, c.param2, Padded("5", 64)));
    EXPECT_EQ(s.message(), c.text);
    EXPECT_TRUE(log.Contains(c.text)) << c.text;
  }
  EXPECT_TRUE(packets_.sent.empty());
}

// A negative size is refused, and a second subscription fails while one is held. Unsubscribe
// closes the queue. A second Unsubscribe finds nothing, and size 0 is accepted afterwards.
TEST_F(ServerHandlerTest, OneSubscriptionAtATime) {
  EXPECT_EQ(handler_.Subscribe(-1).status(), absl::InvalidArgumentError("Invalid queue size: -1"));
  auto first = handler_.Subscribe(4);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(handler_.Subscribe(4).status().message(), "Server channel is already subscribed. Unsubscribe it first");
  EXPECT_FALSE((*first)->IsClosed());
  handler_.Unsubscribe();
  EXPECT_TRUE((*first)->IsClosed());
  handler_.Unsubscribe();  // none: nothing happens
  EXPECT_TRUE(handler_.Subscribe(0).ok());
}

// Unsubscribe with a queue acts only if that queue is the current one. The stale old_queue leaves
// new_queue open, and releasing new_queue leaves no channel.
TEST_F(ServerHandlerTest, AStreamReleasesOnlyItsOwnQueue) {
  auto old_queue = *handler_.Subscribe(1);
  handler_.Unsubscribe();
  auto new_queue = *handler_.Subscribe(1);
  handler_.Unsubscribe(old_queue);
  EXPECT_FALSE(new_queue->IsClosed());
  ASSERT_TRUE(Verify(3).ok());
  EXPECT_EQ(new_queue->TryReceive()->SeqNO, 3u);
  handler_.Unsubscribe(new_queue);
  EXPECT_TRUE(new_queue->IsClosed());
  EXPECT_EQ(Verify(4).message(), "No server channel to verify");
}

// With room for one, the second request is parked and HandleRequest returns OK. Taking the first
// moves the parked one into the queue in order, so Parked falls to 0.
TEST_F(ServerHandlerTest, FullQueueParksTheRequestUntilTheReaderTakesOne) {
  auto queue = *handler_.Subscribe(1);
  ASSERT_TRUE(Verify(1).ok());
  ASSERT_TRUE(Verify(2).ok());  // returns at once: parked, not blocked
  EXPECT_EQ(queue->Size(), 1u);
  EXPECT_EQ(handler_.Parked(), 1u);
  EXPECT_EQ(queue->TryReceive()->SeqNO, 1u);
  EXPECT_EQ(handler_.Parked(), 0u);
  EXPECT_EQ(queue->TryReceive()->SeqNO, 2u);
}

// Closing drops and logs the parked request. The item already queued can still be read after the
// close.
TEST_F(ServerHandlerTest, ParkedRequestIsDroppedWhenTheQueueCloses) {
  LogCapture log;
  auto queue = *handler_.Subscribe(1);
  ASSERT_TRUE(Verify(1).ok());
  ASSERT_TRUE(Verify(2).ok());
  handler_.Unsubscribe();  // never waits behind the parked request
  EXPECT_EQ(handler_.Parked(), 0u);
  EXPECT_TRUE(log.Contains("The server channel is closed: drop the request to verify"));
  EXPECT_EQ(queue->TryReceive()->SeqNO, 1u);  // what was queued is still read
  EXPECT_FALSE(queue->TryReceive());
}

// With size 0, a waiting AsyncReceive gets the request during Verify, so `got` is set when Verify
// returns.
TEST_F(ServerHandlerTest, SizeZeroHandsOverToAWaitingReader) {
  auto queue = *handler_.Subscribe(0);
  std::optional<KXServerRequest> got;
  queue->AsyncReceive([&](std::optional<KXServerRequest> item) { got = std::move(item); });
  ASSERT_TRUE(Verify(5).ok());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SeqNO, 5u);
  // No reader: the next one waits for it.
  ASSERT_TRUE(Verify(6).ok());
  EXPECT_EQ(handler_.Parked(), 1u);
  EXPECT_EQ(queue->TryReceive()->SeqNO, 6u);
}

// With size 0 and no reader, every request parks until kMaxParkedRequests. The next one is refused
// with a logged error. Reading takes the oldest parked request, seq 0, and frees one place.
TEST_F(ServerHandlerTest, ParkedRequestsAreBounded) {
  LogCapture log;
  auto queue = *handler_.Subscribe(0);
  for (size_t i = 0; i < kMaxParkedRequests; ++i) {
    ASSERT_TRUE(Verify(static_cast<uint16_t>(i)).ok());
  }
  EXPECT_EQ(handler_.Parked(), kMaxParkedRequests);
  absl::Status s = Verify(9999);
  EXPECT_EQ(s.message(), "Too many server requests wait for the subscriber: drop the request to verify");
  EXPECT_TRUE(log.Contains(std::string(s.message())));
  // Room again once the reader takes one.
  EXPECT_EQ(queue->TryReceive()->SeqNO, 0u);
  EXPECT_TRUE(Verify(1).ok());
  handler_.Unsubscribe();
  EXPECT_EQ(handler_.Parked(), 0u);
}

// The lines of `capture` that contain `text`, and the drops they report
// together (the count field, 1 without one).
struct Reported {
  size_t lines = 0;
  int64_t drops = 0;
};
// Each line with `text` adds the number after "[lost:" (at + 6 skips those six characters), or 1
// without it. For example, "...[lost:42]" adds 42, since stoll stops at the ']'.
Reported CountReported(const LogCapture& capture, const std::string& text) {
  Reported r;
  for (const std::string& line : capture.Lines()) {
    if (line.find(text) == std::string::npos) {
      continue;
    }
    ++r.lines;
    const size_t at = line.find("[lost:");
    r.drops += at == std::string::npos ? 1 : std::stoll(line.substr(at + 6));
  }
  return r;
}

// A subscriber that stops reading while devices keep asking: every request
// past the parked ones is dropped, and the log gets a few lines that count
// them instead of one line per request.
TEST_F(ServerHandlerTest, AStalledSubscriberCostsAFewCountedLines) {
  // Each thread t sends i = t, t+4, t+8 and so on, so the four threads send 100000 requests
  // between them.
  constexpr int kThreads = 4;  // as the device I/O threads
  constexpr int kRequests = 100000;
  util::log::SetLogLevel(util::log::kInfo);
  LogCapture log;
  auto queue = *handler_.Subscribe(0);  // nobody ever reads it
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> refused{0};
  std::vector<std::thread> devices;
  for (int t = 0; t < kThreads; ++t) {
    devices.emplace_back([&, t] {
      for (int i = t; i < kRequests; i += kThreads) {
        if (!Verify(static_cast<uint16_t>(i)).ok()) {
          ++refused;
        }
      }
    });
  }
  for (auto& device : devices) {
    device.join();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Even with four threads racing, parking stops exactly at the bound, and every other request is
  // refused.
  EXPECT_EQ(handler_.Parked(), kMaxParkedRequests);
  EXPECT_EQ(refused.load(), kRequests - static_cast<int>(kMaxParkedRequests));
  // The subscriber goes: the parked requests are dropped too, and what was
  // not yet reported is.
  handler_.Unsubscribe();

  // The counts summed over the lines equal the refusals, so each refused request is reported
  // exactly once, even though few lines are written.
  const Reported too_many =
      CountReported(log, "Too many server requests wait for the subscriber: drop the request to verify");
  EXPECT_EQ(too_many.drops, refused.load());
  // The first at once, one a second while it lasts, the rest at the end.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  EXPECT_GE(too_many.lines, 2u);  // the first reports one drop
  // The first line, at most one a second while it runs, and one flushed at Unsubscribe.
  EXPECT_LE(too_many.lines, static_cast<size_t>(seconds) + 2) << "in " << seconds << " s";
  const Reported closed = CountReported(log, "The server channel is closed: drop the request to verify");
  // Unsubscribe reports all the parked drops in at most two lines.
  EXPECT_EQ(closed.drops, static_cast<int64_t>(kMaxParkedRequests));
  EXPECT_LE(closed.lines, 2u);
  EXPECT_LE(log.Lines().size(), too_many.lines + closed.lines + 4) << "the subscription's own lines";
}

// A burst of requests that a stalled subscriber drops, then nothing: the
// drops the first line left are reported about a second later, without
// another request and while the subscription lasts.
TEST_F(ServerHandlerTest, ABurstOfDropsIsReportedWithoutAnotherRequest) {
  constexpr int kDropped = 20000;
  const std::string text = "Too many server requests wait for the subscriber: drop the request to verify";
  util::log::SetLogLevel(util::log::kInfo);
  LogCapture log;
  auto queue = *handler_.Subscribe(0);  // nobody ever reads it
  const auto start = std::chrono::steady_clock::now();
  // The first kMaxParkedRequests requests park and the next 20000 are refused.
  for (int i = 0; i < static_cast<int>(kMaxParkedRequests) + kDropped; ++i) {
    (void)Verify(static_cast<uint16_t>(i));
  }
  const auto burst_end = std::chrono::steady_clock::now();
  // With no further request, the unreported drops must still appear. This polls for up to 10
  // seconds.
  ASSERT_TRUE(test_support::WaitFor([&] { return CountReported(log, text).drops == kDropped; },
                                    std::chrono::seconds(10)))
      << CountReported(log, text).drops;
  const auto now = std::chrono::steady_clock::now();
  // The rest must be logged within about 3 seconds of the burst, scaled by the sanitizer slowdown.
  EXPECT_LT(now - burst_end, std::chrono::seconds(3 * test_support::kSanitizerSlowdown));
  const Reported too_many = CountReported(log, text);
  EXPECT_GE(too_many.lines, 2u);  // the first at once, the rest after it
  EXPECT_LE(too_many.lines,
            static_cast<size_t>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count()) + 1);
  EXPECT_EQ(handler_.Parked(), kMaxParkedRequests);
  handler_.Unsubscribe(queue);
}

// Drops are coalesced per device: one device's flood does not keep another
// device's first drop out of the log.
TEST_F(ServerHandlerTest, OneDevicesFloodDoesNotHideAnothersFirstDrop) {
  util::log::SetLogLevel(util::log::kInfo);
  LogCapture log;
  for (uint16_t i = 0; i < 1000; ++i) {
    // RequestVerify takes the device ID first. Device 1 sends 1000 requests and device 2 sends
    // one.
    EXPECT_FALSE(handler_.RequestVerify(1, i, {}).ok());
  }
  EXPECT_FALSE(handler_.RequestVerify(2, 1, {}).ok());
  // Each device gets its own first line, tagged with its device ID.
  EXPECT_TRUE(log.Contains("[devID:1] No server channel to verify"));
  EXPECT_TRUE(log.Contains("[devID:2] No server channel to verify"));
  ASSERT_TRUE(handler_.Subscribe(1).ok());
  // Subscribing flushes the unreported counts: 1000 + 1 = 1001.
  EXPECT_EQ(CountReported(log, "No server channel to verify").drops, 1001);
}

// Without a subscriber every request is dropped: a few counted lines per
// kind, the first of each kind at once, the rest when a subscriber comes.
TEST_F(ServerHandlerTest, DropsWithoutASubscriberAreCountedPerKind) {
  util::log::SetLogLevel(util::log::kInfo);
  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  // Lines each kind may take while this runs: the first, one a second, the
  // rest at the end.
  auto bound = [&] {
    // Elapsed whole seconds plus 2: the first line, one a second, and the flush.
    return static_cast<size_t>(
               std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()) +
           2;
  };
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(Verify(static_cast<uint16_t>(i)).ok());
    EXPECT_FALSE(handler_.HandleRequest(Request(Command::KX_CMD_SERVER_IDENTIFY, 0, 0, Padded("5", 64))).ok());
  }
  const Reported verify = CountReported(log, "No server channel to verify");
  const Reported identify = CountReported(log, "No server channel to identify");
  EXPECT_GE(verify.lines, 1u);
  EXPECT_GE(identify.lines, 1u);
  // The subscription flushes what each kind has not yet reported.
  ASSERT_TRUE(handler_.Subscribe(1).ok());
  EXPECT_EQ(CountReported(log, "No server channel to verify").drops, 1000);
  EXPECT_EQ(CountReported(log, "No server channel to identify").drops, 1000);
  // Both kinds together stay within two per-kind bounds.
  EXPECT_LE(CountReported(log, "No server channel to").lines, 2 * bound());
  // Undecodable requests, from however many devices, are counted as well.
  for (int i = 0; i < 1000; ++i) {
    // Refused at decoding, so these count even while a subscriber is held.
    EXPECT_FALSE(handler_.HandleRequest(Request(static_cast<Command>(0x2013), 0, 0, {})).ok());
  }
  const Reported unsupported = CountReported(log, "Server matching Command(8211) is not supported");
  EXPECT_GE(unsupported.lines, 1u);
  EXPECT_LE(unsupported.lines, bound());
}

TEST_F(ServerHandlerTest, ResponsesCarryTheClientsVerdict) {
  // The connection pointer is null, because RecordingPackets never uses it.
  ASSERT_TRUE(handler_.RespondVerify(nullptr, 7, 0xFFFF, -301, {}).ok());
  user::data::KXUserInfo user;
  user.Hdr.UserID = "10";
  user.Name = "Kim";
  ASSERT_TRUE(handler_.RespondIdentify(nullptr, 7, 4464, -302, &user).ok());
  ASSERT_TRUE(handler_.RespondAPB(nullptr, 7, 1, -1202, 7).ok());
  ASSERT_TRUE(handler_.RespondUserPhrase(nullptr, 7, 2, 0, "abc").ok());
  ASSERT_TRUE(handler_.RespondUserPhrase(nullptr, 7, 3, -714, "").ok());
  ASSERT_EQ(packets_.sent.size(), 5u);
  struct Want {
    Command command;
    uint16_t seq;
    uint16_t code;
    uint32_t param1;
    uint32_t payload;
  };
  // Negative codes are sent as their 16-bit two's complement: -301 is 65536 - 301 = 0xFED3, -1202
  // is 0xFB4E and -714 is 0xFD36. Identify sets param1 1 when a user is given and carries its
  // 284-byte record. APB puts its last argument, 7, in param1. A phrase payload is its text, empty
  // on error.
  const Want want[] = {{Command::KX_CMD_SERVER_VERIFY, 0xFFFF, 0xFED3, 0, 0},
                       {Command::KX_CMD_SERVER_IDENTIFY, 4464, 0xFED2, 1, 8 + 8 + 48 + 8 + 12 + 8 + 192},
                       {Command::KX_CMD_CHECK_APB_VIOLATION, 1, 0xFB4E, 7, 0},
                       {Command::KX_CMD_QUERY_USER_PHRASE, 2, 0, 0, 3},
                       {Command::KX_CMD_QUERY_USER_PHRASE, 3, 0xFD36, 0, 0}};
  for (size_t i = 0; i < 5; ++i) {
    const PacketHeader& h = packets_.sent[i].Header;
    EXPECT_EQ(h.Command, want[i].command) << i;
    EXPECT_EQ(h.Flag, proto::packet::kFlagResponse) << i;
    EXPECT_EQ(h.SequenceNO, want[i].seq) << i;
    EXPECT_EQ(h.Code, want[i].code) << i;
    EXPECT_EQ(h.Param1, want[i].param1) << i;
    EXPECT_EQ(h.Param2, 0u) << i;
    EXPECT_EQ(h.TotalNo, 1u) << i;
    EXPECT_EQ(h.DeviceID, 7u) << i;
    EXPECT_EQ(h.PayloadSize, want[i].payload) << i;
    EXPECT_EQ(packets_.sent[i].DummyPayload.size(), want[i].payload) << i;
  }
  EXPECT_EQ(std::string(packets_.sent[3].DummyPayload.span().begin(), packets_.sent[3].DummyPayload.span().end()),
            "abc");
  // The user record: its outer header, then the sections it counts.
  util::conv::Reader r(packets_.sent[1].DummyPayload.span());
  auto outer = proto::packet::PayloadHeader::Parse(r.Bytes(8));
  ASSERT_TRUE(outer.ok());
  EXPECT_EQ(outer->Mask, 0x1u | 0x2u | 0x4u);
  EXPECT_EQ(outer->Size, packets_.sent[1].DummyPayload.size() - 8);
  user::data::KXUserInfo back;
  ASSERT_TRUE(back.Unmarshall(r, outer->Size).ok());
  EXPECT_EQ(back.Hdr.UserID, "10");
  EXPECT_EQ(back.Name, "Kim");
}

TEST_F(ServerHandlerTest, ATransportFailureIsReturnedUnchanged) {
  packets_.result = absl::UnknownError("Cannot send the resp packet: Cannot lock the non-existing connection");
  // The transport's failure comes back from RespondAPB as the same status.
  EXPECT_EQ(handler_.RespondAPB(nullptr, 7, 1, 0, 5), packets_.result);
}

}  // namespace server_handler_test
}  // namespace proto::command::server

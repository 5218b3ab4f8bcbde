// Exchanges of the UDP command layer over loopback: the gateway's socket and
// a scripted device socket, both on 127.0.0.1 with ports picked by the system.

#include "proto/command/udp/udp_cmd_handler.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "proto/command/packet/udp/udp_cmd_packet_handler.h"
#include "proto/packet/command.h"
#include "proto/packet/packet.h"
#include "proto/socket/udp/udp.h"
#include "support/param/case_name.h"
#include "support/udp/udp_peer.h"
#include "util/conv/record.h"

namespace proto::command::udp {
namespace udp_cmd_handler_test {

using packet::udp::KXUdpDeviceInfo;
using packet::udp::UDPPacket;
using ::proto::packet::Command;
using ::proto::packet::PacketHeader;
using test_support::udp::MakeReply;
using test_support::udp::PeerDatagram;
using test_support::udp::UdpPeer;

// Reply time-out for tests where no answer comes, so the handler gives up after 200 ms instead of
// the five seconds of kAnswered.
constexpr absl::Duration kAnswered = absl::Seconds(5);  // the device answers: never reached
constexpr absl::Duration kSilent = absl::Milliseconds(200);

config::data::KXIPConfig SampleIP() {
  config::data::KXIPConfig ip;
  ip.UseDHCP = 1;
  ip.IPAddr = "10.20.30.40";
  ip.Port = 51211;
  return ip;
}

config::data::KXIPConfigExt SampleExt() {
  config::data::KXIPConfigExt ext;
  ext.DNSAddr = "10.20.30.1";
  ext.ServerURL = "gateway.example";
  return ext;
}

// A get reply payload as a device sends it: both blocks with two headers each.
std::vector<uint8_t> GetReplyPayload() {
  // The IP block's first header gives 444, the length of the whole payload: 16 header bytes plus
  // the 108-byte IP record, then 16 header bytes plus the 304-byte extended record. The reply
  // cases cut at 124 to keep just the IP block.
  packet::udp::IPConfigPayload ip{{0x400004, 444}, {0x4, 108}, SampleIP()};
  packet::udp::IPConfigExtPayload ext{{0x400000, 312}, {0x400000, 304}, SampleExt()};
  std::vector<uint8_t> out = util::conv::ToBytes(ip);
  std::vector<uint8_t> tail = util::conv::ToBytes(ext);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::vector<uint8_t> DeviceInfoPayload(uint32_t id) {
  KXUdpDeviceInfo info;
  info.DeviceID = id;
  info.DeviceType = 29;
  info.DeviceAddr = "10.0.0." + std::to_string(id % 250);
  return util::conv::ToBytes(info);
}

class UDPCmdHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port. It is read back only after the bind, so replies can
    // be addressed to the gateway.
    ASSERT_TRUE(socket_.InitUDP("127.0.0.1", 0).ok());
    // device_ and stray_ bind when the fixture is constructed; these checks stop the test before
    // any exchange if either failed.
    ASSERT_TRUE(device_.ok()) << device_.error();
    ASSERT_TRUE(stray_.ok()) << stray_.error();
    gateway_port_ = socket_.LocalEndpoint()->port();
  }

  // Every handler a test makes shares packets_ and so the one gateway socket, which is what lets
  // the turn-taking test put several handlers on it.
  std::unique_ptr<DefaultUDPCmdHandler> Handler(absl::Duration reply_timeout) {
    return std::make_unique<DefaultUDPCmdHandler>(packets_,
                                                  UDPCmdOptions{"127.0.0.1", device_.port(), reply_timeout});
  }

  // The request the device received, as a packet; fails the test when none came.
  UDPPacket ExpectRequest(PeerDatagram& raw) {
    // Reads one datagram from the device socket. When none came, an empty packet is returned so
    // the caller's checks fail instead of reading stale data.
    std::optional<PeerDatagram> got = device_.Receive();
    EXPECT_TRUE(got.has_value()) << "the device received no request";
    if (!got.has_value()) {
      return {};
    }
    raw = *got;
    // Every request goes out as a fixed 1024-byte datagram, whatever its payload.
    EXPECT_EQ(raw.Data.size(), 1024u);
    return packet::udp::Unmarshall(raw.Data);
  }

  // The reply is built from the given header, so its fields match the request unless the caller
  // changed them. An ASSERT failure here only leaves this helper; the test goes on.
  void Reply(UdpPeer& from, const PacketHeader& request, uint16_t code, const std::vector<uint8_t>& payload) {
    ASSERT_TRUE(from.SendTo("127.0.0.1", gateway_port_, MakeReply(request, code, payload)));
  }

  // packets_ is built from socket_, and members are constructed in declaration order, so socket_
  // must stay declared first.
  socket::udp::DefaultUDPHandler socket_;
  packet::udp::DefaultUDPCmdPacketHandler packets_{socket_};
  // device_ is the port every handler is told to talk to; stray_ is a second sender whose
  // datagrams the handler must pass over.
  UdpPeer device_{"127.0.0.1", 0};
  UdpPeer stray_{"127.0.0.1", 0};
  uint16_t gateway_port_ = 0;
};

TEST_F(UDPCmdHandlerTest, GetIPConfigReadsBothRecords) {
  auto handler = Handler(kAnswered);
  // The call waits for a reply or its time-out, so it runs on its own thread while this thread
  // plays the device. call is declared after handler, so its destructor, which waits for the task,
  // runs while handler still exists.
  auto call = std::async(std::launch::async, [&] { return handler->GetIPConfig(1234, "127.0.0.1"); });
  PeerDatagram raw;
  UDPPacket req = ExpectRequest(raw);
  EXPECT_EQ(req.Header.Command, Command::KX_CMD_UDP_GET_CONFIG);
  EXPECT_EQ(req.Header.DeviceID, 1234u);
  // The request leaves from the gateway socket, the same port replies are sent to; sin_port is in
  // network byte order.
  EXPECT_EQ(ntohs(raw.From.sin_port), gateway_port_);
  Reply(device_, req.Header, 0, GetReplyPayload());

  absl::StatusOr<IPConfigRecords> got = call.get();
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_EQ(got->IPConfig, SampleIP());
  EXPECT_EQ(got->IPConfigExt, SampleExt());
}

// One partial or mismatched get reply and the error text it must produce.
struct GetReplyCase {
  const char* name;
  uint32_t device_id;  // in the reply
  uint16_t code;
  std::size_t payload_bytes;  // of GetReplyPayload(); 0: PayloadSize 0
  const char* want_error;     // prefix; empty: success
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const GetReplyCase& c, std::ostream* os) { *os << c.name; }

class GetIPConfigReplyTest : public UDPCmdHandlerTest, public testing::WithParamInterface<GetReplyCase> {};

TEST_P(GetIPConfigReplyTest, JudgesTheReply) {
  const GetReplyCase& c = GetParam();
  auto handler = Handler(kAnswered);
  auto call = std::async(std::launch::async, [&] { return handler->GetIPConfig(1234, "127.0.0.1"); });
  PeerDatagram raw;
  UDPPacket req = ExpectRequest(raw);
  // Starting from the request's header keeps every other field matching, so only device ID, code
  // and payload length vary per case.
  PacketHeader header = req.Header;
  header.DeviceID = c.device_id;
  std::vector<uint8_t> payload = GetReplyPayload();
  // resize only ever cuts here: 444 keeps the whole payload, 124 keeps just the IP block, and 0
  // leaves nothing.
  payload.resize(c.payload_bytes);
  Reply(device_, header, c.code, payload);

  absl::StatusOr<IPConfigRecords> got = call.get();
  // An empty want_error marks the one success case, where only the IP block arrived.
  if (std::string(c.want_error).empty()) {
    ASSERT_TRUE(got.ok()) << got.status();
    EXPECT_EQ(got->IPConfig, SampleIP());
    EXPECT_EQ(got->IPConfigExt, config::data::KXIPConfigExt{});  // never arrived: zeros
    return;
  }
  ASSERT_FALSE(got.ok());
  // Every failure in the table is reported with kUnknown; only the message prefix tells them
  // apart.
  EXPECT_EQ(got.status().code(), absl::StatusCode::kUnknown);
  EXPECT_TRUE(absl::StartsWith(got.status().message(), c.want_error)) << got.status().message();
}

// AnotherDevice and ResultCodeBeforeDeviceID both carry device ID 999. Only the non-zero code
// differs, and it yields the packet error, so the code is judged before the device ID.
INSTANTIATE_TEST_SUITE_P(
    Replies, GetIPConfigReplyTest,
    testing::Values(
        GetReplyCase{"OnlyTheIPBlockArrived", 1234, 0, 124, ""},
        GetReplyCase{"AnotherDevice", 999, 0, 444, "Unexpected packet data"},
        GetReplyCase{"ResultCodeBeforeDeviceID", 999, 5, 444,
                     "Cannot get IP config: Cannot receive UDP packet: Packet error: KXCoreError(-65531) {StartCode:"},
        GetReplyCase{"NoPayload", 1234, 0, 0, "Invalid ipconfig data: EOF"}),
    test_support::CaseName());

TEST_F(UDPCmdHandlerTest, SetIPConfigSendsTheRecordsAndTakesTheAnswer) {
  auto handler = Handler(kAnswered);
  auto call =
      std::async(std::launch::async, [&] { return handler->SetIPConfig(77, "127.0.0.1", SampleIP(), SampleExt()); });
  PeerDatagram raw;
  UDPPacket req = ExpectRequest(raw);
  EXPECT_EQ(req.Header.Command, Command::KX_CMD_UDP_SET_CONFIG);
  // 436 is both records with their headers: 16 + 108 for the IP block and 8 + 304 for the extended
  // one.
  EXPECT_EQ(req.Header.PayloadSize, 436u);
  absl::StatusOr<packet::udp::SetIPConfigPayload> sent = util::conv::FromBytes<packet::udp::SetIPConfigPayload>(req.Payload);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(sent->IpConfig, SampleIP());
  EXPECT_EQ(sent->IpConfigExt, SampleExt());
  // Code 1 with no payload is taken as success here, while code 5 fails in the stray-datagram
  // test.
  Reply(device_, req.Header, 1, {});
  EXPECT_TRUE(call.get().ok());
}

TEST_F(UDPCmdHandlerTest, NoAnswerTimesOut) {
  // No thread is needed: the device never answers, so the call returns by itself after kSilent,
  // and its request stays unread on the device socket.
  auto handler = Handler(kSilent);
  absl::Status got = handler->SetIPConfig(77, "127.0.0.1", SampleIP(), SampleExt());
  EXPECT_TRUE(absl::StartsWith(got.message(), "Cannot set IP config: Cannot receive UDP packet: read udp 127.0.0.1:"))
      << got.message();
  EXPECT_TRUE(absl::EndsWith(got.message(), "i/o timeout")) << got.message();
}

// An answer that came too late for an earlier exchange waits on the socket;
// it must not be taken for the answer to the next request.
TEST_F(UDPCmdHandlerTest, StaleAnswerQueuedBeforeTheRequestIsDiscarded) {
  PacketHeader old;
  old.Command = Command::KX_CMD_UDP_SET_CONFIG;
  // This is sent before any handler exists, with a default header apart from the command, so it is
  // already waiting when the set request goes out.
  Reply(device_, old, 0, {});  // queued on the gateway's socket

  auto handler = Handler(kSilent);
  auto call =
      std::async(std::launch::async, [&] { return handler->SetIPConfig(77, "127.0.0.1", SampleIP(), SampleExt()); });
  PeerDatagram raw;
  ExpectRequest(raw);  // the device stays silent
  absl::Status got = call.get();
  // Only the receive-step prefix is checked: the call must fail rather than take the queued
  // datagram as its answer.
  EXPECT_TRUE(absl::StartsWith(got.message(), "Cannot set IP config: Cannot receive UDP packet")) << got.message();
}

// Datagrams from another port, or answering another kind of request, are
// passed over; the device's own answer decides.
TEST_F(UDPCmdHandlerTest, StrayDatagramsNeverAnswer) {
  auto handler = Handler(kAnswered);
  auto call =
      std::async(std::launch::async, [&] { return handler->SetIPConfig(77, "127.0.0.1", SampleIP(), SampleExt()); });
  PeerDatagram raw;
  UDPPacket req = ExpectRequest(raw);
  Reply(stray_, req.Header, 0, {});  // right header, wrong sender
  PacketHeader late_get = req.Header;
  late_get.Command = Command::KX_CMD_UDP_GET_CONFIG;
  Reply(device_, late_get, 0, GetReplyPayload());  // right sender, another request's answer
  Reply(device_, req.Header, 5, {});               // the answer: a refusal

  // The refusal decides the result, which shows the two earlier datagrams were passed over rather
  // than taken as the answer.
  absl::Status got = call.get();
  EXPECT_TRUE(absl::StartsWith(got.message(), "Cannot set IP config: Cannot receive UDP packet: Packet error: KXCoreError(-65531) {"))
      << got.message();
}

TEST_F(UDPCmdHandlerTest, SearchListsEveryAnswerInArrivalOrder) {
  auto handler = Handler(kAnswered);
  // The search gathers answers until the window given by its argument ends, not until the
  // handler's five-second reply time-out.
  auto call = std::async(std::launch::async, [&] { return handler->SearchDevice(300); });
  PeerDatagram raw;
  UDPPacket req = ExpectRequest(raw);
  EXPECT_EQ(req.Header.Command, Command::KX_CMD_UDP_DISCOVER);
  // The discover request carries device ID 0 instead of a device's ID.
  EXPECT_EQ(req.Header.DeviceID, 0u);
  Reply(device_, req.Header, 0, DeviceInfoPayload(2));
  Reply(stray_, req.Header, 0, DeviceInfoPayload(666));  // not from the device port
  Reply(device_, req.Header, 0, DeviceInfoPayload(1));
  Reply(device_, req.Header, 0, DeviceInfoPayload(2));  // answered twice: listed twice

  absl::StatusOr<std::vector<KXUdpDeviceInfo>> got = call.get();
  ASSERT_TRUE(got.ok()) << got.status();
  std::vector<uint32_t> ids;
  for (const auto& info : *got) {
    ids.push_back(info.DeviceID);
  }
  // Arrival order is kept, the stray answer is dropped, and device 2 is listed twice. Index 1 is
  // device 1, whose address is 10.0.0.1.
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 1, 2}));
  EXPECT_EQ((*got)[1].DeviceAddr, "10.0.0.1");
}

TEST_F(UDPCmdHandlerTest, SearchAnswerWithoutPayloadFailsTheSearch) {
  auto handler = Handler(kAnswered);
  auto call = std::async(std::launch::async, [&] { return handler->SearchDevice(200); });
  PeerDatagram raw;
  UDPPacket req = ExpectRequest(raw);
  Reply(device_, req.Header, 0, DeviceInfoPayload(1));
  // An answer with an empty payload fails the whole search; the valid answer before it is not
  // returned.
  Reply(device_, req.Header, 0, {});
  absl::StatusOr<std::vector<KXUdpDeviceInfo>> got = call.get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().message(), "Invalid device info: EOF");
}

TEST_F(UDPCmdHandlerTest, SearchWithTimeOutZeroWaitsForNothing) {
  auto handler = Handler(kAnswered);
  // A zero window returns at once with an empty list, so no thread is used and the device socket
  // is never read.
  absl::StatusOr<std::vector<KXUdpDeviceInfo>> got = handler->SearchDevice(0);
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_TRUE(got->empty());
}

// One exchange at a time: a request that cannot have the socket within its
// own time-out fails; one that can waits its turn.
TEST_F(UDPCmdHandlerTest, ExchangesTakeTurnsOnTheSocket) {
  auto search_handler = Handler(kAnswered);
  // The search holds the socket long enough for the next request to find it
  // busy, even on a loaded machine.
  auto search = std::async(std::launch::async, [&] { return search_handler->SearchDevice(1500); });
  PeerDatagram raw;
  ExpectRequest(raw);  // the search now holds the socket

  // A throwaway handler with a 20 ms time-out cannot get the socket while the search holds it; the
  // handler is destroyed at the end of this statement.
  absl::StatusOr<IPConfigRecords> hurried = Handler(absl::Milliseconds(20))->GetIPConfig(1, "127.0.0.1");
  EXPECT_EQ(hurried.status().message(), "Cannot get IP config: the UDP socket is busy");

  // This handler waits up to five seconds, longer than what is left of the search window, so it
  // gets the socket once the search ends.
  auto patient_handler = Handler(kAnswered);
  auto patient = std::async(std::launch::async, [&] { return patient_handler->GetIPConfig(1, "127.0.0.1"); });
  // Waiting for the search to finish makes the next datagram the device reads the patient
  // handler's request.
  ASSERT_TRUE(search.get().ok());
  UDPPacket req = ExpectRequest(raw);
  EXPECT_EQ(req.Header.Command, Command::KX_CMD_UDP_GET_CONFIG);
  Reply(device_, req.Header, 0, GetReplyPayload());
  EXPECT_TRUE(patient.get().ok());
}

TEST(UDPCmdHandlerNoSocketTest, EveryCommandFailsAtItsSendStep) {
  socket::udp::DefaultUDPHandler closed;  // never opened
  packet::udp::DefaultUDPCmdPacketHandler packets(closed);
  // Port 9 and the 10 ms time-out are never reached, because every send on the unopened socket
  // fails first.
  DefaultUDPCmdHandler handler(packets, UDPCmdOptions{"127.0.0.1", 9, absl::Milliseconds(10)});
  EXPECT_TRUE(absl::StartsWith(handler.GetIPConfig(1, "127.0.0.1").status().message(),
                               "Cannot get IP config: Cannot send UDP packet: "));
  EXPECT_TRUE(absl::StartsWith(handler.SetIPConfig(1, "127.0.0.1", {}, {}).message(),
                               "Cannot set IP config: Cannot send UDP packet: "));
  EXPECT_TRUE(absl::StartsWith(handler.SearchDevice(10).status().message(),
                               "Cannot send the UDP search packet: Cannot send UDP packet: "));
  // An empty address fails at resolution even with the closed socket, so the address is resolved
  // before the send.
  EXPECT_TRUE(absl::StartsWith(handler.GetIPConfig(1, "").status().message(),
                               "Cannot get IP config: Cannot resolve the UDP address: "));
}

TEST(ReplyTimeoutTest, ZeroNeverMeansWaitForever) {
  // Zero and negative values fall back to kDefaultReplyTimeoutMs; positive ones are taken as
  // milliseconds, so 1500 gives 1.5 s.
  EXPECT_EQ(ReplyTimeout(0), absl::Milliseconds(kDefaultReplyTimeoutMs));
  EXPECT_EQ(ReplyTimeout(-1), absl::Milliseconds(kDefaultReplyTimeoutMs));
  EXPECT_EQ(ReplyTimeout(1500), absl::Milliseconds(1500));
}

}  // namespace udp_cmd_handler_test
}  // namespace proto::command::udp

// The command transport end to end: responses, fragments, acknowledgements,
// device errors and time-outs with their exact texts, resynchronisation and
// the faults a device can commit, for plain TCP and TLS.

#include <gtest/gtest.h>

#include <future>

#include "absl/strings/match.h"
#include "absl/strings/str_format.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/err/packet_error.h"
#include "support/link/link_fixture.h"
#include "support/service/certs.h"
#include "support/wait/wait_for.h"
#include "util/log/log.h"

namespace linktest {
namespace link_command_test {

using proto::command::packet::DeviceCommand;
using proto::command::packet::Execute;
using proto::command::packet::ResponseKind;
using proto::command::packet::TimeoutClass;
using proto::packet::Command;
using proto::packet::PacketHeader;
using proto::socket::connection::ConnectionEvent;
using proto::socket::connection::ConnectionEventQueue;
using proto::socket::connection::ConnectionEventType;

// Large uploads wait with the upgrade time-out (30 s here), as firmware does:
// writing megabytes can outlast the fixture's 1 s command time-out on a
// loaded machine, and the order is what is checked, not the speed.
constexpr DeviceCommand kGetTimeUpload{.command = Command::KX_CMD_GET_TIME, .timeout = TimeoutClass::kUpgradeCmd};
constexpr DeviceCommand kGetLog{.command = Command::KX_CMD_GET_LOG, .response = ResponseKind::kData};

using CommandTest = LinkTest;

// The header the gateway holds for a device's response (decrypted on TCP,
// where the encrypted flag stays set).
PacketHeader ResponseHeader(bool tls, uint32_t id, uint16_t seq, uint16_t code, Command c) {
  uint8_t flag = proto::packet::kFlagResponse | (tls ? 0 : proto::packet::kFlagEncrypted);
  return PacketHeader::Make(id, flag, seq, 0, 1, 0, code, c, 0, 0);
}

TEST_P(CommandTest, SingleResponseCarriesParamsAndTruePayload) {
  Device& d = Connect();
  d.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 42, .param2 = 7, .payload = {'a', 'b', 'c'}});
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_TRUE(r.ok()) << r.status();
  EXPECT_EQ(r->packet().Header.Param1, 42u);
  EXPECT_EQ(r->packet().Header.Param2, 7u);
  EXPECT_EQ(r->packet().Header.PayloadSize, 3u);
  EXPECT_EQ(r->data, (std::vector<uint8_t>{'a', 'b', 'c'}));
  // On TCP the packet keeps the cipher's zero padding.
  EXPECT_EQ(r->packet().DummyPayload.size(), tls() ? 3u : 16u);
}

// A request far larger than one step of a TLS write and than the socket
// buffers arrives whole and in order, and the next request follows it.
TEST_P(CommandTest, LargeRequestArrivesWholeBeforeTheNext) {
  Device& d = Connect();
  std::vector<uint8_t> big((5 << 20) + 7);
  for (size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<uint8_t>(i * 7 % 251);
  }
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTimeUpload,
                   {.payload = proto::packet::SharedBytes(std::vector<uint8_t>(big))});
  ASSERT_TRUE(r.ok()) << r.status();
  ASSERT_TRUE(Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {}).ok());
  simdev::Received first, second;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &first));
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &second));
  EXPECT_TRUE(first.payload == big);
  EXPECT_TRUE(second.payload.empty());
  EXPECT_EQ(second.header.SequenceNO, static_cast<uint16_t>(first.header.SequenceNO + 1));
}

// Divided to the device's packet size, a large payload arrives in order,
// each fragment with its own header.
TEST_P(CommandTest, LargeDividedRequestArrivesInOrder) {
  simdev::Options o;
  o.max_packet_size = 16 * 1024;
  Device& d = Connect(o);
  std::vector<uint8_t> big(300 * 1024 + 16);
  for (size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<uint8_t>(i * 13 % 241);
  }
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime,
                   {.payload = proto::packet::SharedBytes(std::vector<uint8_t>(big))});
  ASSERT_TRUE(r.ok()) << r.status();
  std::vector<uint8_t> joined;
  uint16_t index = 0;
  for (const simdev::Received& p : d.sim->ReceivedPackets()) {
    if (p.header.Command == Command::KX_CMD_GET_TIME) {
      EXPECT_EQ(p.header.Index, index++);
      joined.insert(joined.end(), p.payload.begin(), p.payload.end());
    }
  }
  EXPECT_GT(index, 10);
  EXPECT_TRUE(joined == big);
}

// The joined bound, on the helper every joined reply goes through: a
// fragment that would take the total past it is refused with the bound's
// text and leaves what was joined as it was.
TEST(JoinedReplyTest, FragmentsPastTheBoundAreRefused) {
  using proto::command::packet::kMaxJoinedReplySize;
  auto fragment = [](size_t size) {
    proto::packet::SimplePacket p;
    p.Header.PayloadSize = static_cast<uint32_t>(size);
    p.DummyPayload = proto::packet::SharedBytes::ForOverwrite(size);
    return p;
  };
  proto::command::packet::FragmentJoiner fragments;
  ASSERT_TRUE(fragments.Add(fragment(kMaxJoinedReplySize - 16)).ok());
  absl::Status past = fragments.Add(fragment(32));
  EXPECT_EQ(past.message(), "joined reply size 67108880 exceeds the limit of 67108864 bytes");
  EXPECT_EQ(fragments.packets(), 1u);
  ASSERT_TRUE(fragments.Add(fragment(16)).ok());
  proto::command::packet::DataResponse joined = fragments.Take();
  EXPECT_EQ(joined.data.size(), kMaxJoinedReplySize);
  EXPECT_EQ(joined.packets.size(), 2u);

  proto::command::packet::FragmentJoiner one;
  ASSERT_TRUE(one.Add(fragment(1)).ok());
  EXPECT_EQ(proto::command::packet::AppendResponse(joined, one.Take()).message(),
            "joined reply size 67108865 exceeds the limit of 67108864 bytes");
  EXPECT_EQ(joined.data.size(), kMaxJoinedReplySize);
}

// A device whose reply fragments join past the bound fails that call with
// the bound's text; another device's calls, and the same device's next call,
// go on as before.
TEST_P(CommandTest, ReplyJoinedPastTheBoundFailsOnlyThatCall) {
  using proto::command::packet::kMaxJoinedReplySize;
  Device& big = Connect();
  Device& other = Connect();
  constexpr int kFragments = 5;
  // Four fragments fit, the fifth takes the total past the bound.
  const size_t fragment = kMaxJoinedReplySize / kFragments + 64;
  big.sim->Script(Command::KX_CMD_GET_LOG,
                  {.payload = std::vector<uint8_t>(fragment * kFragments, 0x5A), .fragments = kFragments});
  // Megabytes per fragment: the deadline is for the time each takes, not
  // what is checked.
  SetTimeouts(60000, 0);
  auto r = Execute(graph_->async, big.gw.conn, big.gw.info.ID, kGetLog, {});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(absl::StrContains(r.status().message(),
                                absl::StrFormat("exceeds the limit of %d bytes", kMaxJoinedReplySize)))
      << r.status();
  other.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 9});
  auto o = Execute(graph_->async, other.gw.conn, other.gw.info.ID, kGetTime, {});
  ASSERT_TRUE(o.ok()) << o.status();
  EXPECT_EQ(o->packet().Header.Param1, 9u);
  big.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 8});
  auto again = Execute(graph_->async, big.gw.conn, big.gw.info.ID, kGetTime, {});
  ASSERT_TRUE(again.ok()) << again.status();
  EXPECT_EQ(again->packet().Header.Param1, 8u);
}

TEST_P(CommandTest, FragmentedResponseIsJoinedInOrder) {
  Device& d = Connect();
  std::vector<uint8_t> payload(100);
  for (size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<uint8_t>(i * 3);
  }
  d.sim->Script(Command::KX_CMD_GET_LOG, {.payload = payload, .fragments = 4, .fragment_gap = 200ms});
  // Shorter than the whole exchange (600 ms), well longer than each gap.
  SetTimeouts(500, 0);
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetLog, {});
  ASSERT_TRUE(r.ok()) << r.status();
  ASSERT_EQ(r->packets.size(), 4u);
  for (uint16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r->packets[i].Header.Index, i);
  }
  EXPECT_EQ(r->data, payload);
}

TEST_P(CommandTest, AcknowledgementNeverReachesTheCaller) {
  Device& d = Connect();
  d.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 9, .delay = 50ms, .ack_first = true});
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_TRUE(r.ok()) << r.status();
  EXPECT_EQ(r->packet().Header.Code, 0);
  EXPECT_EQ(r->packet().Header.Param1, 9u);
}

TEST_P(CommandTest, DeviceErrorHasItsExactText) {
  Device& d = Connect();
  d.sim->Script(Command::KX_CMD_GET_TIME, {.code = 0x0100});
  constexpr DeviceCommand kNamed{.command = Command::KX_CMD_GET_TIME, .error_context = "Cannot get time"};
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kNamed, {});
  ASSERT_FALSE(r.ok());
  simdev::Received req;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &req));
  auto header = ResponseHeader(tls(), d.gw.info.ID, req.header.SequenceNO, 0x0100, Command::KX_CMD_GET_TIME);
  std::string device_text(proto::err::GetPacketError(header).message());
  EXPECT_TRUE(absl::StrContains(device_text, "KX_ERR_NOT_SUPPORTED")) << device_text;
  EXPECT_EQ(r.status().message(), "Cannot get time: Packet error: 256: Async packet error: " + device_text);
}

TEST_P(CommandTest, HandleDataErrorText) {
  Device& d = Connect();
  d.sim->Script(Command::KX_CMD_GET_LOG, {.code = 0x0101});
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetLog, {});
  ASSERT_FALSE(r.ok());
  simdev::Received req;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_LOG, 5s, &req));
  auto header = ResponseHeader(tls(), d.gw.info.ID, req.header.SequenceNO, 0x0101, Command::KX_CMD_GET_LOG);
  EXPECT_EQ(r.status().message(), "Cannot receive multiple async packets: Async packet error: 0 packets: " +
                                      std::string(proto::err::GetPacketError(header).message()));
}

TEST_P(CommandTest, TimeOutHasItsExactTextAndALateAnswerIsDropped) {
  Device& d = Connect();
  SetTimeouts(150, 0);
  d.sim->ScriptOnce(Command::KX_CMD_GET_TIME, {.silent = true});
  auto start = std::chrono::steady_clock::now();
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_FALSE(r.ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
  EXPECT_EQ(r.status().message(), "Cannot receive the async packet: Timeout for receiving an async packet");
  EXPECT_EQ(graph_->pending.Size(), 0u);

  simdev::Received req;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &req));
  // The late answer finds no waiter; the next command gets its own answer.
  d.sim->SendResponse(req.header.SequenceNO, Command::KX_CMD_GET_TIME, 0, 1234);
  d.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 5});
  auto next = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_TRUE(next.ok()) << next.status();
  EXPECT_EQ(next->packet().Header.Param1, 5u);
}

TEST_P(CommandTest, SecondFinalAnswerWithTheSameNumberIsDropped) {
  Device& d = Connect();
  d.sim->ScriptOnce(Command::KX_CMD_GET_TIME, {.param1 = 1, .copies = 2});
  ASSERT_TRUE(Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {}).ok());
  d.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 2});
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_TRUE(r.ok()) << r.status();
  EXPECT_EQ(r->packet().Header.Param1, 2u);
}

// A device that repeats a fault for every packet (answers nobody asked for,
// notifications the gateway ignores) costs a few counted lines, not one per
// packet; what is left is reported when its connection ends, or by the
// process-wide handlers about a second after the burst, with nothing after it.
TEST_P(CommandTest, PacketsRepeatingAFaultAreWarnedInAFewCountedLines) {
  // The answer waits behind 6,000 packets: seconds on a loaded machine or
  // under a sanitizer, more than the fixture's one-second time-out.
  SetTimeouts(60000, 0);
  util::log::SetLogLevel(util::log::kInfo);
  test_support::service::LogCapture capture;
  Device& d = Connect();
  constexpr int kPackets = 3000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPackets; ++i) {
    d.sim->SendResponse(static_cast<uint16_t>(30000 + i), Command::KX_CMD_GET_TIME, 0);
    d.sim->SendRequest(Command::KX_CMD_NOTIFY_STATUS, 0, 0, 0);
  }
  // Its answer comes after them: once it is in, all of them were read.
  d.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 5});
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_TRUE(r.ok()) << r.status();
  const auto burst_end = std::chrono::steady_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(burst_end - start).count();
  d.sim->Close();
  ASSERT_TRUE(test_support::WaitFor([&] { return graph_->table.GetNumOfConn() == 0; }));

  struct Reported {
    size_t lines = 0;
    int64_t count = 0;
  };
  auto reported = [&](const std::string& text) {
    Reported out;
    for (const std::string& line : capture.Lines()) {
      if (line.find(text) != std::string::npos) {
        ++out.lines;
        const size_t at = line.find("[lost:");
        out.count += at == std::string::npos ? 1 : std::stoll(line.substr(at + 6));
      }
    }
    return out;
  };
  ASSERT_TRUE(test_support::WaitFor(
      [&] {
        return reported("No such command").count == kPackets && reported("Ignore notify command").count == kPackets;
      },
      std::chrono::seconds(10)))
      << reported("No such command").count << " " << reported("Ignore notify command").count;
  EXPECT_LT(std::chrono::steady_clock::now() - burst_end, std::chrono::seconds(3 * test_support::kSanitizerSlowdown));
  const size_t bound = static_cast<size_t>(seconds) + 2;
  const Reported strays = reported("Packet is not in the command queue");
  EXPECT_EQ(strays.count, kPackets);
  EXPECT_GE(strays.lines, 2u);  // the first at once (one), the others the rest
  EXPECT_LE(strays.lines, bound) << "in " << seconds << " s";
  const Reported misses = reported("No such command");
  EXPECT_GE(misses.lines, 1u);
  EXPECT_LE(misses.lines, bound);
  const Reported ignored = reported("Ignore notify command");
  EXPECT_GE(ignored.lines, 1u);
  EXPECT_LE(ignored.lines, bound);
}

TEST_P(CommandTest, StrayBytesBeforeAStartCodeAreSkipped) {
  Device& d = Connect();
  d.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 3, .delay = 30ms});
  d.sim->SendGarbage(37);
  d.sim->SendRaw({0x7B, 0x7B});  // half a start code, then garbage again
  d.sim->SendGarbage(5);
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_TRUE(r.ok()) << r.status();
  EXPECT_EQ(r->packet().Header.Param1, 3u);
}

// Connection events of the graph's table, for tests that watch a device go.
class EventWatch {
 public:
  explicit EventWatch(proto::socket::connection::ConnectionHandler& table)
      : table_(table), queue_(std::make_shared<ConnectionEventQueue>(64)) {
    table_.SetConnectionListener(queue_);
  }
  ~EventWatch() { table_.RemoveConnectionListener(); }
  bool SawDisconnect(uint32_t id, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto [status, event] = queue_->ReceiveFor(deadline - std::chrono::steady_clock::now());
      if (event && *event == ConnectionEvent{id, ConnectionEventType::DISCONNECTED}) {
        return true;
      }
    }
    return false;
  }

 private:
  proto::socket::connection::ConnectionHandler& table_;
  std::shared_ptr<ConnectionEventQueue> queue_;
};

TEST_P(CommandTest, OversizedPayloadHeaderClosesTheConnection) {
  Device& d = Connect();
  EventWatch events(graph_->table);
  PacketHeader h = PacketHeader::Make(d.gw.info.ID, 0, 0, 0, 1, 0x7FFFFFF0u, 0, Command::KX_CMD_NOTIFY_EVENT, 0, 0);
  auto wire = h.ToWire();
  d.sim->SendRaw({wire.begin(), wire.end()});
  EXPECT_TRUE(d.sim->WaitClosed(2s));
  EXPECT_TRUE(events.SawDisconnect(d.gw.info.ID, 2s));
  EXPECT_FALSE(graph_->table.GetConn(d.gw.info.ID).ok());
}

TEST_P(CommandTest, DeviceClosingMidPacketEndsTheConnection) {
  Device& d = Connect();
  EventWatch events(graph_->table);
  d.sim->CloseMidPacket();
  EXPECT_TRUE(events.SawDisconnect(d.gw.info.ID, 2s));
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(),
            "Cannot send the sync packet: Cannot send the async packet: Cannot lock the non-existing connection");
}

TEST_P(CommandTest, WritingToAVanishedPeerFailsWithoutEndingTheProcess) {
  Device& d = Connect();
  d.sim->Script(Command::KX_CMD_GET_TIME, {.silent = true});
  SetTimeouts(100, 0);
  d.sim->Close();
  for (int i = 0; i < 5; ++i) {
    auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime,
                     {.payload = proto::packet::SharedBytes(std::vector<uint8_t>(256 * 1024, 1))});
    EXPECT_FALSE(r.ok());
  }
}

TEST_P(CommandTest, PendingPairIsNotWrittenTwice) {
  Device& d = Connect();
  // The first request must still wait for its answer when the second is made.
  SetTimeouts(1500, 0);
  d.sim->Script(Command::KX_CMD_GET_TIME, {.silent = true});
  auto first = std::async(std::launch::async,
                          [&] { return Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {}); });
  simdev::Received req;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &req));
  // Wind the counter back so that the next request would reuse the number.
  ASSERT_TRUE(graph_->table.SetSeqNO(d.gw.conn, req.header.SequenceNO).ok());
  auto second = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.status().message(), "Cannot send the sync packet: Cannot send the async packet: Duplicate cmd");
  EXPECT_FALSE(first.get().ok());
  EXPECT_EQ(d.sim->CountReceived(Command::KX_CMD_GET_TIME), 1u);
}

INSTANTIATE_TEST_SUITE_P(Link, CommandTest, testing::Bool(), LinkName);

}  // namespace link_command_test
}  // namespace linktest

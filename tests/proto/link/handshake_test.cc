// Handshake, sequence numbers and encryption over real loopback sockets,
// for plain TCP and TLS.

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "absl/strings/match.h"
#include "asio/ip/tcp.hpp"
#include "proto/command/packet/device_command.h"
#include "support/link/link_fixture.h"
#include "util/conv/record.h"

namespace linktest {
namespace link_handshake_test {

using proto::command::packet::Execute;
using proto::packet::Command;
using proto::socket::connection::KXHandshake;

TEST_P(LinkTest, HandshakeBytesBothWays) {
  simdev::Options o;
  o.id = 0x1234;
  o.type = 29;
  o.max_packet_size = 1024;
  Device& d = Connect(o);
  // The device announces ID 0x1234, type 29 and a maximum of 1024 bytes, so each value can be
  // traced to the reply it came from.
  ASSERT_NE(d.gw.conn, nullptr);

  // Gateway to device: the first packet, in clear, with the 68-byte record.
  simdev::Received hs;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_HANDSHAKE, 5s, &hs));
  EXPECT_FALSE(hs.encrypted);
  EXPECT_EQ(hs.header.Flag, 0);
  EXPECT_EQ(hs.header.DeviceID, 0u);
  EXPECT_EQ(hs.header.SequenceNO, 0);
  EXPECT_EQ(hs.header.TotalNo, 1);
  EXPECT_EQ(hs.header.Code, 0);
  EXPECT_EQ(hs.header.Param1, 0u);
  // The gateway's handshake record is a fixed 68 bytes, decoded into KXHandshake below.
  ASSERT_EQ(hs.payload.size(), 68u);
  auto sent = util::conv::FromBytes<KXHandshake>(hs.payload);
  ASSERT_TRUE(sent.ok());
  // The gateway announces no maximum packet size of its own; only the device's reply sets one.
  EXPECT_EQ(sent->MaxPacketSize, 0u);
  // Clearing the key and comparing with a default record shows that every other field of the
  // gateway's record is left at its default.
  KXHandshake zero_key_record = *sent;
  zero_key_record.Key = {};
  EXPECT_EQ(zero_key_record, KXHandshake{});  // only the key may be set
  auto cipher = graph_->table.GetCryptor(d.gw.conn);
  ASSERT_TRUE(cipher.ok());
  // TLS connections get no cryptor; on TCP the key sent in the handshake record is the salt of the
  // cryptor the gateway installed for this connection.
  if (tls()) {
    EXPECT_EQ(*cipher, nullptr);
    EXPECT_EQ(sent->Key, (std::array<uint8_t, 32>{}));
  } else {
    ASSERT_NE(*cipher, nullptr);
    std::vector<uint8_t> key(sent->Key.begin(), sent->Key.end());
    EXPECT_EQ((*cipher)->GetSalt(), key);
    EXPECT_NE(sent->Key, (std::array<uint8_t, 32>{}));
  }

  // Device to gateway: identity from the reply header, record from its payload.
  EXPECT_EQ(d.gw.info.ID, 0x1234u);
  EXPECT_EQ(d.gw.info.Type, 29u);
  EXPECT_EQ(d.gw.handshake.MaxPacketSize, 1024u);
  // Looked up by device ID, GetInfo yields a pair: the device info first, the handshake record the
  // device sent second.
  auto info = graph_->table.GetInfo(0x1234);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->first.Type, 29u);
  EXPECT_EQ(info->second.MaxPacketSize, 1024u);
}

TEST_P(LinkTest, SequenceNumbersCountFromZeroAndWrap) {
  Device& d = Connect();
  // EXPECT rather than ASSERT, because an ASSERT cannot sit in a lambda that returns a value.
  auto seq_of_next_command = [&] {
    EXPECT_TRUE(Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {}).ok());
    simdev::Received r;
    EXPECT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &r));
    return r.header.SequenceNO;
  };
  // The handshake took 0.
  EXPECT_EQ(seq_of_next_command(), 1);
  EXPECT_EQ(seq_of_next_command(), 2);
  // SetSeqNO fixes the number the next request takes, so the next three requests show 65534, 65535
  // and then 0 as the 16-bit counter wraps.
  ASSERT_TRUE(graph_->table.SetSeqNO(d.gw.conn, 65534).ok());
  EXPECT_EQ(seq_of_next_command(), 65534);
  EXPECT_EQ(seq_of_next_command(), 65535);
  EXPECT_EQ(seq_of_next_command(), 0);
}

TEST_P(LinkTest, ConcurrentSendersGetDistinctNumbersAndTheirOwnAnswers) {
  Device& d = Connect();
  // The device answers each request with its own sequence number, slower for
  // earlier requests so that answers overtake each other.
  constexpr int kCallers = 8;
  for (int i = 0; i < kCallers; ++i) {
    // Replies are queued in arrival order with delays of 80, 70, …, 10 ms, so the first request to
    // arrive is answered last.
    d.sim->ScriptOnce(Command::KX_CMD_GET_TIME,
                      simdev::Reply{.param1 = static_cast<uint32_t>(i), .delay = std::chrono::milliseconds(80 - 10 * i)});
  }
  std::vector<std::thread> callers;
  std::vector<uint16_t> seqs(kCallers);
  std::vector<uint32_t> answers(kCallers);
  std::mutex mu;
  for (int i = 0; i < kCallers; ++i) {
    // A failed ASSERT only leaves this thread's lambda, so join still completes and the failure is
    // reported.
    callers.emplace_back([&, i] {
      auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
      ASSERT_TRUE(r.ok()) << r.status();
      std::lock_guard lock(mu);
      seqs[i] = r->packet().Header.SequenceNO;
      answers[i] = r->packet().Header.Param1;
    });
  }
  for (auto& t : callers) {
    t.join();
  }
  // Eight distinct numbers mean no two concurrent senders shared one.
  std::set<uint16_t> distinct(seqs.begin(), seqs.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kCallers));
  // Each request got the answer the device gave to that very request: the
  // device scripts answers in arrival order, so the answer's rank among the
  // numbers equals the number's rank.
  std::vector<std::pair<uint16_t, uint32_t>> pairs;
  for (int i = 0; i < kCallers; ++i) {
    pairs.emplace_back(seqs[i], answers[i]);
  }
  // Numbers rise in the order requests reach the device, and so does the scripted param1; after
  // sorting by number, the pair at rank i must carry answer i, e.g. the lowest number got answer
  // 0.
  std::sort(pairs.begin(), pairs.end());
  for (int i = 0; i < kCallers; ++i) {
    EXPECT_EQ(pairs[i].second, static_cast<uint32_t>(i));
  }
}

TEST_P(LinkTest, EncryptionOnlyAfterTheHandshakeRecordOnTcp) {
  Device& d = Connect();
  // Taking the handshake off the received packets first makes the next match the GET_TIME request.
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_HANDSHAKE, 5s));
  ASSERT_TRUE(Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {.payload = proto::packet::SharedBytes(
                                                                             std::vector<uint8_t>{1, 2, 3, 4, 5})})
                  .ok());
  simdev::Received r;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &r));
  // On TCP the payload travels encrypted, yet the header still gives the plain length of 5 and the
  // device reads back the plain bytes.
  EXPECT_EQ(r.encrypted, !tls());
  EXPECT_EQ(r.header.PayloadSize, 5u);
  EXPECT_EQ(r.payload, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST_P(LinkTest, RequestIsDividedToTheDeviceMaximum) {
  simdev::Options o;
  o.max_packet_size = 100;
  Device& d = Connect(o);
  std::vector<uint8_t> payload(200);
  for (size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<uint8_t>(i);
  }
  // 200 bytes with a maximum of 100 go out as four fragments of 64, 64, 64 and 8 bytes, all under
  // sequence number 1 with Index 0 to 3.
  ASSERT_TRUE(Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime,
                      {.payload = proto::packet::SharedBytes(payload)})
                  .ok());
  std::vector<uint8_t> joined;
  for (uint16_t i = 0; i < 4; ++i) {
    simdev::Received r;
    ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &r));
    EXPECT_EQ(r.header.Index, i);
    EXPECT_EQ(r.header.SequenceNO, 1);
    EXPECT_EQ(r.header.HasMorePacket(), i < 3);
    EXPECT_EQ(r.header.PayloadSize, i < 3 ? 64u : 8u);
    joined.insert(joined.end(), r.payload.begin(), r.payload.end());
  }
  EXPECT_EQ(joined, payload);
}

TEST_P(LinkTest, UnusableMaximumPacketSizeSendsWholePackets) {
  simdev::Options o;
  o.max_packet_size = 20;
  Device& d = Connect(o);
  // With a maximum of 20 the gateway does not divide: the 100 bytes arrive in one packet with no
  // more to follow.
  ASSERT_TRUE(Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime,
                      {.payload = proto::packet::SharedBytes(std::vector<uint8_t>(100, 9))})
                  .ok());
  simdev::Received r;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &r));
  EXPECT_FALSE(r.header.HasMorePacket());
  EXPECT_EQ(r.header.PayloadSize, 100u);
}

TEST_P(LinkTest, ServerToDeviceDialTakesTheServerRole) {
  simdev::Options o;
  o.id = 77;
  o.tls = tls();
  // Here the simulated device listens and the gateway dials, yet the handshake still gives the
  // gateway the device's ID 77.
  simdev::SimDevice sim(o);
  auto port = sim.Listen();
  ASSERT_TRUE(port.ok());
  auto gw = graph_->Dial(*port, tls());
  ASSERT_TRUE(gw.ok()) << gw.status();
  EXPECT_EQ(gw->info.ID, 77u);
  auto r = Execute(graph_->async, gw->conn, 77, kGetTime, {});
  EXPECT_TRUE(r.ok()) << r.status();
}

TEST_P(LinkTest, SilentDeviceFailsTheHandshakeInTime) {
  // The command time-out also bounds the handshake, so 200 ms caps how long the dial waits for a
  // silent peer.
  SetTimeouts(200, 0);
  // A peer that accepts and never says a word (no TLS, no handshake reply).
  asio::io_context io;
  // Port 0 lets the system pick a free port; connections complete, but nothing is ever read or
  // written.
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  auto start = std::chrono::steady_clock::now();
  auto gw = graph_->Dial(silent.local_endpoint().port(), tls());
  ASSERT_FALSE(gw.ok());
  EXPECT_TRUE(absl::StartsWith(gw.status().message(), "Cannot handshake: ")) << gw.status();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // A failed handshake leaves no connection in the table.
  EXPECT_EQ(graph_->table.GetNumOfConn(), 0);
}

// Every test runs twice, once for each bool parameter (TLS or plain TCP), named by LinkName.
INSTANTIATE_TEST_SUITE_P(Link, LinkTest, testing::Bool(), LinkName);

}  // namespace link_handshake_test
}  // namespace linktest

/*
 * Round-trips GET_USER request packets through Marshall and PacketParser::Next, over payload size,
 * encryption, and whether the next packet's first bytes follow. Next takes one packet's bytes off
 * the front of the input vector and leaves the rest in it. The second call finishes the next
 * packet from that kept prefix plus its remaining bytes appended. One shared cipher encrypts in
 * Wire and decrypts in the parser.
 */
#include "proto/socket/tcp/packet_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "proto/socket/tcp/tcp_handler.h"

namespace proto::socket::tcp {
namespace tcp_packet_parser_test {

using packet::Command;
using packet::SharedBytes;
using packet::SimplePacket;

// Built once and never freed, so Wire and the parser use the same salted instance in every case.
const util::crypto::OrvelinCrypto& Cipher() {
  static const auto* cipher = [] {
    auto* c = new util::crypto::DefaultOrvelinCrypto();
    const std::array<uint8_t, 32> key{9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_TRUE(c->SetSalt(key).ok());
    return c;
  }();
  return *cipher;
}

std::vector<uint8_t> Payload(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) {
    // A position-dependent pattern, so a shifted or cut payload fails the compare. Byte 0 is 5 and
    // byte 1 is 18; byte 20 wraps from 265 to 9.
    b[i] = static_cast<uint8_t>(i * 13 + 5);
  }
  return b;
}

std::vector<uint8_t> Wire(const std::vector<uint8_t>& payload, bool encrypt) {
  SimplePacket p = SimplePacket::MakeRequest(7, Command::KX_CMD_GET_USER, 0, 0, 0, SharedBytes::CopyOf(payload));
  if (encrypt) {
    // EXPECT rather than ASSERT, since the helper must return a value.
    EXPECT_TRUE(p.Encrypt(Cipher()).ok());
  }
  std::vector<uint8_t> wire;
  EXPECT_TRUE(p.Marshall(wire).ok());
  return wire;
}

struct Case {
  size_t size;
  bool encrypt;
  bool trailing;  // the next packet's first bytes follow in the input
};

class PacketParserTest : public ::testing::TestWithParam<Case> {};

// Small and large payloads, plain and encrypted, alone in the input or
// followed by more: each comes out whole and decrypted, and what follows it
// stays for the next call.
TEST_P(PacketParserTest, PayloadComesOutWholeAndTheRestStays) {
  const Case c = GetParam();
  const std::vector<uint8_t> payload = Payload(c.size);
  std::vector<uint8_t> in = Wire(payload, c.encrypt);
  const std::vector<uint8_t> next = Wire(Payload(40), c.encrypt);
  if (c.trailing) {
    in.insert(in.end(), next.begin(), next.begin() + 20);
  }
  PacketParser parser;
  auto got = parser.Next(in, c.encrypt ? &Cipher() : nullptr, kMaxPayloadSize);
  ASSERT_TRUE(got.ok()) << got.status();
  ASSERT_TRUE(got->has_value());
  // Only the first c.size bytes are compared; any bytes DummyPayload holds past them are not
  // checked.
  const auto bytes = (*got)->DummyPayload.span().first(c.size);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), payload);
  if (c.trailing) {
    EXPECT_EQ(in, std::vector<uint8_t>(next.begin(), next.begin() + 20));
  } else {
    EXPECT_TRUE(in.empty());
  }
  // With trailing input, 20 bytes of next are already there, so only the rest is appended;
  // otherwise all of it is.
  in.insert(in.end(), next.begin() + (c.trailing ? 20 : 0), next.end());
  auto second = parser.Next(in, c.encrypt ? &Cipher() : nullptr, kMaxPayloadSize);
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_EQ(std::vector<uint8_t>((*second)->DummyPayload.span().begin(),
                                 (*second)->DummyPayload.span().begin() + 40),
            Payload(40));
}

// 65536 and 65541 sit at and just past 64 KiB, and 300000 is several times that, each plain and
// encrypted, with and without trailing bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, PacketParserTest,
                         ::testing::Values(Case{100, false, false}, Case{100, true, true},
                                           Case{65536, false, false}, Case{65541, true, false},
                                           Case{300000, true, true}, Case{300000, false, true}));

}  // namespace tcp_packet_parser_test
}  // namespace proto::socket::tcp

/*
 * Checks KXHandshake's 68-byte wire form against bytes laid out by hand, in both directions, and
 * checks that formatting never shows Key. Golden() and Want() describe the same value: encoding
 * Want must give Golden, and decoding Golden must give Want.
 */
#include "proto/socket/connection/kx_handshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/fmt/value.h"

namespace proto::socket::connection {
namespace connection_kx_handshake_test {

// The 68 bytes laid out by hand: MaxPacketSize at 0, Key at 4, the six flag
// bytes at 36 to 41, reserved zeros at 42 to 67.
std::vector<uint8_t> Golden() {
  // 4096 is 0x1000, written little-endian as 00 10 00 00.
  std::vector<uint8_t> b = {0x00, 0x10, 0x00, 0x00};  // 4096
  for (int i = 0; i < 32; ++i) {
    b.push_back(static_cast<uint8_t>(0xA0 + i));
  }
  // In field order, as the formatted text shows: DualIDSupported 1, UseAlphanumericID 0,
  // CredentialKeySupported 1, CredentialKeyRequired 0, DiscoverySession 1, GDPRSupport 1.
  b.insert(b.end(), {1, 0, 1, 0, 1, 1});
  b.resize(68, 0);
  return b;
}

KXHandshake Want() {
  KXHandshake h{.MaxPacketSize = 4096, .DualIDSupported = 1, .CredentialKeySupported = 1,
                .DiscoverySession = 1, .GDPRSupport = 1};
  for (int i = 0; i < 32; ++i) {
    h.Key[i] = static_cast<uint8_t>(0xA0 + i);
  }
  return h;
}

TEST(KXHandshakeTest, MatchesTheStatedLayout) {
  EXPECT_EQ(util::conv::ToBytes(Want()), Golden());

  std::vector<uint8_t> in = Golden();
  in[50] = 0x7F;  // reserved bytes are ignored on reading
  absl::StatusOr<KXHandshake> got = util::conv::FromBytes<KXHandshake>(in);
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_EQ(*got, Want());
  // One byte short of 68 fails the decode instead of zero-filling the rest.
  EXPECT_EQ(util::conv::FromBytes<KXHandshake>(std::span(in).first(67)).status().message(), "unexpected EOF");
}

TEST(KXHandshakeTest, KeyIsNeverPrinted) {
  KXHandshake h = Want();
  EXPECT_EQ(util::fmt::PlusV(h),
            "{MaxPacketSize:4096 Key:[secret] DualIDSupported:1 UseAlphanumericID:0 CredentialKeySupported:1 "
            "CredentialKeyRequired:0 DiscoverySession:1 GDPRSupport:1}");
  // The plain form drops the field names but still masks Key.
  EXPECT_EQ(util::fmt::V(h), "{4096 [secret] 1 0 1 0 1 1}");
}

}  // namespace connection_kx_handshake_test
}  // namespace proto::socket::connection

/*
 * Keys a DefaultOrvelinCrypto with the 32 bytes 0..31 and checks packet encryption against it. The
 * header stays clear up to kEncryptedHeaderOffset apart from the flag byte, and the rest of the
 * header and the payload must equal fixed ciphertexts. WireRoundTrip marshals a packet and decodes
 * it in the TCP reader's order. The tests also check padding to 16-byte blocks, fragments of one
 * shared payload, and how clear, unkeyed and malformed packets are handled.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "absl/strings/escaping.h"
#include "proto/packet/packet.h"
#include "util/crypto/orvelin_crypto.h"

namespace proto::packet {
namespace packet_cipher_test {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(std::string_view hex) {
  std::string raw = absl::HexStringToBytes(absl::string_view(hex.data(), hex.size()));
  return Bytes(raw.begin(), raw.end());
}

// Copies a span into a vector so EXPECT_EQ can compare and print it.
Bytes ToBytes(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

class PacketCipherTest : public testing::Test {
 protected:
  // If SetSalt fails, the fatal assertion ends SetUp and the test body does not run.
  void SetUp() override {
    Bytes key(32);
    std::iota(key.begin(), key.end(), uint8_t{0});  // a test-only connection key
    ASSERT_TRUE(cipher_.SetSalt(key).ok());
  }

  // Marshalls `p` and reads it back the way the TCP reader does: header, then
  // AlignedPaylodaSize payload bytes, then decryption.
  SimplePacket WireRoundTrip(const SimplePacket& p) {
    Bytes wire;
    EXPECT_TRUE(p.Marshall(wire).ok());
    absl::StatusOr<PacketHeader> header = PacketHeader::Parse(wire);
    EXPECT_TRUE(header.ok());
    SimplePacket got(*header, {});
    // The header is decrypted first because PayloadSize lies in its encrypted part. The aligned
    // length to read is known only afterwards.
    EXPECT_TRUE(got.DecryptHeader(cipher_).ok());
    const size_t aligned = got.Header.AlignedPaylodaSize();
    EXPECT_EQ(wire.size(), kHeaderSize + aligned);
    // With no payload the aligned size is 0, and DummyPayload stays empty.
    if (got.Header.PayloadSize != 0) {
      // The whole aligned length is copied, padding included. DecryptPayload needs complete
      // blocks.
      got.DummyPayload = SharedBytes::CopyOf(std::span<const uint8_t>(wire).subspan(kHeaderSize, aligned));
    }
    EXPECT_TRUE(got.DecryptPayload(cipher_).ok());
    return got;
  }

  // Keyed once in SetUp, then used for both encryption and decryption.
  util::crypto::DefaultOrvelinCrypto cipher_;
};

TEST_F(PacketCipherTest, HeaderBlockIsOneCbcBlockAndClearBytesStayClear) {
  SimplePacket p(PacketHeader::Make(1234, 0, 7, 0, 1, 5, 0, Command::KX_CMD_GET_CONFIG, 0, 3), {});
  const auto before = p.Header.ToWire();
  ASSERT_TRUE(p.Encrypt(cipher_).ok());
  const auto after = p.Header.ToWire();
  // The packet was built with Flag 0, so the encrypted bit alone gives 0x01.
  EXPECT_EQ(after[12], 0x01);  // Flag: encrypted
  for (size_t i = 0; i < kEncryptedHeaderOffset; ++i) {
    if (i != 12) {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  // PayloadSize 5, Code 0, Command 0x0101, Param1 0, Param2 3 under the test key.
  EXPECT_EQ(Bytes(after.begin() + 20, after.end()), FromHex("55c36b49d382316cb719d11ee3a9f42a"));

  Bytes wire;
  ASSERT_TRUE(p.Marshall(wire).ok());
  // 36 header bytes with nothing after them.
  EXPECT_EQ(wire.size(), kHeaderSize);  // no payload: the header alone
}

TEST_F(PacketCipherTest, FiveBytePayloadTravelsAsSixteen) {
  const Bytes plain = {'h', 'e', 'l', 'l', 'o'};
  SimplePacket p = SimplePacket::MakeRequest(9, Command::KX_CMD_SET_USER, 0, 1, 2, SharedBytes(plain));
  const SharedBytes callers = p.DummyPayload;
  ASSERT_TRUE(p.Encrypt(cipher_).ok());
  EXPECT_EQ(ToBytes(p.DummyPayload.span()), FromHex("175a3b342c74cb055b9af601caee671c"));
  EXPECT_EQ(ToBytes(callers.span()), plain);  // the builder's bytes are untouched

  SimplePacket got = WireRoundTrip(p);
  EXPECT_EQ(got.Header.PayloadSize, 5u);
  EXPECT_EQ(got.Header.Command, Command::KX_CMD_SET_USER);
  EXPECT_EQ(got.Header.Param1, 1u);
  EXPECT_EQ(got.Header.Param2, 2u);
  Bytes want = plain;
  want.resize(16, 0);  // the padding stays
  // PayloadSize 5 still gives the true length. The 11 padding bytes are kept and decrypt to zeros.
  EXPECT_EQ(ToBytes(got.DummyPayload.span()), want);
}

TEST_F(PacketCipherTest, SixteenBytesAreNotPadded) {
  Bytes plain(16, 0x33);
  SimplePacket p = SimplePacket::MakeRequest(9, Command::KX_CMD_SET_USER, 0, 0, 0, SharedBytes(plain));
  ASSERT_TRUE(p.Encrypt(cipher_).ok());
  EXPECT_EQ(p.DummyPayload.size(), 16u);
  EXPECT_EQ(ToBytes(WireRoundTrip(p).DummyPayload.span()), plain);
}

TEST_F(PacketCipherTest, FragmentsOfASharedPayloadEncryptSeparately) {
  Bytes plain(150);
  std::iota(plain.begin(), plain.end(), uint8_t{0});
  SimplePacket p = SimplePacket::MakeRequest(9, Command::KX_CMD_UPDATE_FIRMWARE, 0xFF, 0, 0, SharedBytes(plain));
  SimplePacket second_device = p;  // a multi-device command shares the payload
  second_device.SetDeviceID(10);

  Bytes joined;
  // 150 bytes at max 100 become fragments of 64, 64 and 22. The 22 travel padded to 32.
  for (SimplePacket& fragment : p.Divide(100)) {
    ASSERT_TRUE(fragment.Encrypt(cipher_).ok());
    SimplePacket got = WireRoundTrip(fragment);
    // Each fragment is trimmed to its PayloadSize so the padding is not joined.
    auto span = got.DummyPayload.span().first(got.Header.PayloadSize);
    joined.insert(joined.end(), span.begin(), span.end());
  }
  EXPECT_EQ(joined, plain);
  // Neither the divided packet nor its copy sees ciphertext. Encrypting a fragment does not write
  // into the shared buffer.
  EXPECT_EQ(ToBytes(p.DummyPayload.span()), plain);
  EXPECT_EQ(ToBytes(second_device.DummyPayload.span()), plain);
}

TEST_F(PacketCipherTest, ClearPacketsPassThroughDecryption) {
  SimplePacket p = SimplePacket::MakeRequest(9, Command::KX_CMD_KEEP_ALIVE, 0, 0, 0, SharedBytes({1, 2, 3}));
  const PacketHeader before = p.Header;
  // The flag has no encrypted bit, so DecryptHeader succeeds and leaves the header as it was.
  ASSERT_TRUE(p.DecryptHeader(cipher_).ok());
  EXPECT_EQ(p.Header, before);
}

TEST_F(PacketCipherTest, FailedEncryptionLeavesThePacketUnchanged) {
  util::crypto::DefaultOrvelinCrypto unkeyed;
  SimplePacket p = SimplePacket::MakeRequest(9, Command::KX_CMD_SET_USER, 0, 0, 0, SharedBytes({1, 2, 3}));
  const PacketHeader before = p.Header;
  // An unkeyed instance fails, and neither the header nor the payload is left half changed.
  EXPECT_FALSE(p.Encrypt(unkeyed).ok());
  EXPECT_EQ(p.Header, before);
  EXPECT_EQ(ToBytes(p.DummyPayload.span()), (Bytes{1, 2, 3}));
}

TEST_F(PacketCipherTest, PayloadOfPartialBlockIsRefused) {
  // The header claims encryption with 20 payload bytes, which is not a whole number of blocks.
  PacketHeader h = PacketHeader::Make(9, kFlagEncrypted, 0, 0, 1, 20, 0, Command::KX_CMD_SET_USER, 0, 0);
  SimplePacket p(h, SharedBytes(Bytes(20, 7)));
  EXPECT_EQ(p.DecryptPayload(cipher_).message(), "Source buffer should be a multiple of 16: 20");
}

}  // namespace packet_cipher_test
}  // namespace proto::packet

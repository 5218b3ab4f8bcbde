/*
 * Checks decoding of the 81-byte device capability record. A golden buffer holds distinct values
 * at fixed little-endian offsets; it is decoded, its fields are compared, and it is re-encoded
 * byte for byte. The auth union that starts at offset 64 is then read both as the four 32-bit
 * extended masks and as the three one-byte legacy masks. A second test shows that 80 bytes are
 * refused with "unexpected EOF", while bytes past the 81st are left unread.
 */
#include "proto/command/device/data/capabilities.h"

#include <gtest/gtest.h>

#include <vector>

namespace proto::command::device::data {
namespace data_capabilities_test {

// Writes the low `width` bytes of value little-endian starting at offset, so offset + width must
// stay within b. For example, 0xBBAA with width 2 at offset 62 gives b[62] = 0xAA and b[63] =
// 0xBB.
void Put(std::vector<uint8_t>& b, std::size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// An 81-byte capability record in extended mode, written at the stated
// offsets.
std::vector<uint8_t> Golden() {
  std::vector<uint8_t> b(81, 0);
  Put(b, 0, 0x01020304, 4);   // MaxUsers
  Put(b, 28, 5000, 4);        // MaxFingerprints
  Put(b, 44, 77, 4);          // MaxUserPhrases
  Put(b, 48, 2, 1);           // MaxCardsPerUser
  Put(b, 54, 4, 1);           // MaxRS485Channels
  Put(b, 55, 0x40, 1);        // FeatureFlag
  Put(b, 56, 0x80000001, 4);  // CardSupported
  Put(b, 60, 1, 1);           // ExtendedMode
  Put(b, 61, 0x10, 1);        // CredentialMask
  Put(b, 62, 0xBBAA, 2);      // Unused
  Put(b, 64, 0x1C, 4);        // FaceAuthMask
  Put(b, 68, 0x01, 4);        // FingerprintAuthMask
  Put(b, 72, 0x7AE8, 4);      // CardAuthMask
  Put(b, 76, 0x3D74, 4);      // IdAuthMask
  Put(b, 80, 0x20, 1);        // FeatureFlag2
  return b;
}

TEST(KXDeviceCapabilitiesTest, DecodesTheStatedLayout) {
  absl::StatusOr<KXDeviceCapabilities> got = util::conv::FromBytes<KXDeviceCapabilities>(Golden());
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_EQ(got->MaxUsers, 0x01020304u);
  EXPECT_EQ(got->MaxFingerprints, 5000u);
  EXPECT_EQ(got->MaxUserPhrases, 77u);
  EXPECT_EQ(got->MaxCardsPerUser, 2);
  EXPECT_EQ(got->MaxRS485Channels, 4);
  EXPECT_EQ(got->FeatureFlag, 0x40);
  EXPECT_EQ(got->CardSupported, 0x80000001u);
  EXPECT_EQ(got->AuthSupported.ExtendedMode, 1);
  EXPECT_EQ(got->AuthSupported.CredentialMask, 0x10);
  EXPECT_EQ(got->FeatureFlag2, 0x20);
  // Re-encoding must give back Golden exactly, including the unused bytes 62–63, so the decoded
  // record keeps those bytes rather than zeroing them.
  EXPECT_EQ(util::conv::ToBytes(*got), Golden());

  ExtendedAuth ext = util::conv::DecodeFrom<ExtendedAuth>(got->AuthSupported.LegacyOrExtended);
  EXPECT_EQ(ext, (ExtendedAuth{0x1C, 0x01, 0x7AE8, 0x3D74}));
  LegacyAuth legacy = util::conv::DecodeFrom<LegacyAuth>(got->AuthSupported.LegacyOrExtended);
  // The legacy view takes the first three union bytes as one mask each; bytes 65 and 66 are zero
  // because the extended fingerprint mask 0x01 sits at byte 68.
  EXPECT_EQ(legacy, (LegacyAuth{0x1C, 0, 0}));  // bytes 64, 65 and 66
}

TEST(KXDeviceCapabilitiesTest, NeedsAllEightyOneBytes) {
  std::vector<uint8_t> b = Golden();
  // A span cut to 80 bytes lacks FeatureFlag2 at offset 80 and fails. After padding to 100 bytes
  // with 0xEE the record still decodes, and FeatureFlag2 comes from byte 80, not from the tail.
  EXPECT_EQ(util::conv::FromBytes<KXDeviceCapabilities>(std::span(b).first(80)).status().message(),
            "unexpected EOF");
  b.resize(100, 0xEE);
  absl::StatusOr<KXDeviceCapabilities> got = util::conv::FromBytes<KXDeviceCapabilities>(b);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->FeatureFlag2, 0x20);
}

}  // namespace data_capabilities_test
}  // namespace proto::command::device::data

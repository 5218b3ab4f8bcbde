/*
 * Exercises the KXDeviceCapabilities accessors. The auth union is read as LegacyAuth or
 * ExtendedAuth according to ExtendedMode, and the input checks let CredentialMask stand in for the
 * mode masks. The tests also cover the card and feature bit accessors, the building of resource
 * upload payloads from data blocks, and the type and status name tables. The Legacy and Extended
 * helpers fill the union through EncodeInto, so each test states only masks. Expected payloads are
 * assembled from KXResourceHeader encodings, so the tests check field values and order rather than
 * a fixed byte dump.
 */
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "proto/command/device/data/capabilities.h"
#include "proto/command/device/data/names.h"
#include "proto/command/device/data/resource.h"
#include "util/conv/bytes.h"

namespace proto::command::device::data {
namespace data_capability_accessors_test {

// ExtendedMode keeps its default here, so the accessors read the first three union bytes as the
// biometric, card and ID masks.
KXDeviceCapabilities Legacy(uint8_t biometric, uint8_t card, uint8_t id) {
  KXDeviceCapabilities c;
  util::conv::EncodeInto(c.AuthSupported.LegacyOrExtended, LegacyAuth{biometric, card, id});
  return c;
}

// ExtendedMode must be 1, because the accessors use that flag to choose which view of the union
// answers.
KXDeviceCapabilities Extended(uint32_t face, uint32_t finger, uint32_t card, uint32_t id) {
  KXDeviceCapabilities c;
  c.AuthSupported.ExtendedMode = 1;
  util::conv::EncodeInto(c.AuthSupported.LegacyOrExtended, ExtendedAuth{face, finger, card, id});
  return c;
}

// With every bit set, only the accessors of the active mode return true, so a set bit in the other
// view's layout never leaks through.
TEST(CapabilityAccessorsTest, OnlyTheActiveModeGroupAnswers) {
  // Every mask bit set in both forms of the union.
  KXDeviceCapabilities ext = Extended(~0u, ~0u, ~0u, ~0u);
  EXPECT_FALSE(ext.GetLegacyAuth().has_value());
  EXPECT_FALSE(ext.LegacyBiometricOnlySupported());
  EXPECT_FALSE(ext.LegacyCardOnlySupported());
  EXPECT_FALSE(ext.LegacyIdBiometricPINSupported());
  EXPECT_TRUE(ext.ExtendedFaceOnlySupported());
  EXPECT_TRUE(ext.ExtendedCardFingerprintFaceOrPINSupported());
  EXPECT_TRUE(ext.ExtendedIdFingerprintFaceOrPINSupported());

  KXDeviceCapabilities legacy = Legacy(0xFF, 0xFF, 0xFF);
  // Filling the whole union with 0xFF sets the bytes past the legacy masks too, so the extended
  // accessors are false only because of the mode flag.
  legacy.AuthSupported.LegacyOrExtended.fill(0xFF);
  EXPECT_FALSE(legacy.GetExtendedAuth().has_value());
  EXPECT_FALSE(legacy.ExtendedFaceOnlySupported());
  EXPECT_FALSE(legacy.ExtendedIdFaceSupported());
  EXPECT_TRUE(legacy.LegacyBiometricPINSupported());
  EXPECT_TRUE(legacy.LegacyCardBiometricPINSupported());
  EXPECT_TRUE(legacy.LegacyIdBiometricPINSupported());
}

// Single bits pick single modes. Face bit 2 answers FacePIN but not FaceFingerprint, fingerprint
// bit 4 answers FingerprintFacePIN, card bit 10 answers CardFingerprintFace, and ID bit 13 answers
// IdFingerprintFaceOrPIN. In legacy mode, biometric 0x02, card 0x08 and ID 0x04 give BiometricPIN,
// CardBiometricOrPIN and IdBiometricOrPIN.
TEST(CapabilityAccessorsTest, ModeBitsMapToTheirNames) {
  KXDeviceCapabilities c = Extended(1u << 2, 1u << 4, 1u << 10, 1u << 13);
  EXPECT_TRUE(c.ExtendedFacePINSupported());
  EXPECT_FALSE(c.ExtendedFaceFingerprintSupported());
  EXPECT_TRUE(c.ExtendedFingerprintFacePINSupported());
  EXPECT_TRUE(c.ExtendedCardFingerprintFaceSupported());
  EXPECT_FALSE(c.ExtendedCardFacePINSupported());
  EXPECT_TRUE(c.ExtendedIdFingerprintFaceOrPINSupported());

  KXDeviceCapabilities l = Legacy(0x02, 0x08, 0x04);
  EXPECT_TRUE(l.LegacyBiometricPINSupported());
  EXPECT_FALSE(l.LegacyBiometricOnlySupported());
  EXPECT_TRUE(l.LegacyCardBiometricOrPINSupported());
  EXPECT_TRUE(l.LegacyIdBiometricOrPINSupported());
}

// With CredentialMask set to 0x10, only PIN input is reported although every extended mode bit is
// set, so a set credential mask replaces the mode-based answer entirely.
TEST(CapabilityAccessorsTest, CredentialMaskDecidesAlone) {
  KXDeviceCapabilities c = Extended(~0u, ~0u, ~0u, ~0u);
  c.AuthSupported.CredentialMask = 0x10;
  EXPECT_TRUE(c.PINInputSupported());
  EXPECT_FALSE(c.CardInputSupported());
  EXPECT_FALSE(c.FingerprintInputSupported());
  EXPECT_FALSE(c.FaceInputSupported());
  EXPECT_FALSE(c.IdInputSupported());
}

TEST(CapabilityAccessorsTest, InputTestsWithoutCredentialMask) {
  // Extended: PIN only through the PIN-bearing modes.
  EXPECT_FALSE(Extended(0x03, 0x03, 0x17, 0x8B).PINInputSupported());
  EXPECT_TRUE(Extended(0, 0, 0x0008, 0).PINInputSupported());
  EXPECT_TRUE(Extended(0, 0, 0, 0x0004).PINInputSupported());
  EXPECT_TRUE(Extended(0, 0, 0, 0).CardInputSupported() == false);
  EXPECT_TRUE(Extended(0, 0, 1, 0).CardInputSupported());

  // Legacy: biometric inputs also need storage for them.
  KXDeviceCapabilities l = Legacy(0x01, 0, 0x01);
  // Only face capacity is given, so biometric bit 0 yields face input but not fingerprint input.
  l.MaxFaces = 10;
  EXPECT_FALSE(l.FingerprintInputSupported());
  EXPECT_TRUE(l.FaceInputSupported());
  EXPECT_TRUE(l.IdInputSupported());
  EXPECT_FALSE(l.PINInputSupported());  // ID mask bit 0 is not a PIN mode
  // ID mask 0x02 is a PIN mode, while card mask 0x04 alone yields nothing, as the next line
  // confirms.
  EXPECT_TRUE(Legacy(0, 0x04, 0x02).PINInputSupported());
  EXPECT_FALSE(Legacy(0, 0x04, 0).PINInputSupported());  // the card mask is not consulted
}

// Bit 31 of CardSupported turns on UseCardOperation without any card-type or BLE accessor.
// FeatureFlag 0xC0 enables FaceEx and VoipEx, and FeatureFlag2 0x20 enables Rtsp but not Camera.
TEST(CapabilityAccessorsTest, CardOperationBitAlone) {
  KXDeviceCapabilities c;
  c.CardSupported = 0x80000000;
  EXPECT_TRUE(c.UseCardOperation());
  EXPECT_FALSE(c.EMCardSupported());
  EXPECT_FALSE(c.SEOSCardSupported());
  EXPECT_FALSE(c.BLESupported());
  c.FeatureFlag = 0xC0;
  c.FeatureFlag2 = 0x20;
  EXPECT_TRUE(c.FaceExSupported());
  EXPECT_TRUE(c.VoipExSupported());
  EXPECT_TRUE(c.RtspSupported());
  EXPECT_FALSE(c.CameraSupported());
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Header(uint32_t index, uint32_t tag, uint32_t size) {
  return util::conv::ToBytes(KXResourceHeader{index, tag, size});
}

// Concatenates the parts in order to form an expected payload.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// The empty block at position 1 produces neither a header nor bytes, and b's header keeps index 2.
// Slide-image headers therefore carry each block's position in blocks (0 and 2), not the start
// index argument 9.
TEST(ResourcePayloadTest, SlideImagesKeepTheirPositions) {
  std::vector<uint8_t> a = Bytes("AAAA"), empty, b = Bytes("BB");
  std::vector<std::span<const uint8_t>> blocks = {a, empty, b};
  auto payload = GetResourcePayload(ResourceType::kSlideImages, 9, 3, blocks);
  ASSERT_TRUE(payload.ok()) << payload.status();
  EXPECT_EQ(*payload, Cat({Header(0, kResourceTagPNG, 4), a, Header(2, kResourceTagPNG, 2), b}));
  // "PNG" and a zero byte on the wire.
  EXPECT_EQ(std::string(payload->begin() + 4, payload->begin() + 8), std::string("PNG\0", 4));
}

// A single-header resource uses the index argument (7) in its header. An empty block still
// produces a header with size 0, and a language pack yields an empty payload rather than an error.
TEST(ResourcePayloadTest, OneHeadedResource) {
  std::vector<uint8_t> text = Bytes("hello");
  std::vector<std::span<const uint8_t>> blocks = {text};
  auto payload = GetResourcePayload(ResourceType::kNotice, 7, 1, blocks);
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(*payload, Cat({Header(7, kResourceTagText, 5), text}));
  EXPECT_EQ(std::string(payload->begin() + 4, payload->begin() + 8), "TEXT");

  std::vector<uint8_t> none;
  std::vector<std::span<const uint8_t>> empty_block = {none};
  auto sound = GetResourcePayload(ResourceType::kSound, 3, 1, empty_block);
  ASSERT_TRUE(sound.ok());
  EXPECT_EQ(*sound, Header(3, kResourceTagWave, 0));
  EXPECT_TRUE(GetResourcePayload(ResourceType::kLanguagePack, 1, 1, blocks)->empty());
}

// Each call is refused: a count above the number of blocks (kInvalidArgument), a negative count,
// and an empty block list for background or for notice with count 0.
TEST(ResourcePayloadTest, RefusesMissingBlocks) {
  std::vector<uint8_t> a = Bytes("A");
  std::vector<std::span<const uint8_t>> one = {a};
  EXPECT_EQ(GetResourcePayload(ResourceType::kSlideImages, 0, 2, one).status().code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_FALSE(GetResourcePayload(ResourceType::kSlideImages, 0, -1, one).ok());
  EXPECT_FALSE(GetResourcePayload(ResourceType::kBackground, 0, 1, {}).ok());
  EXPECT_FALSE(GetResourcePayload(ResourceType::kNotice, 0, 0, {}).ok());
}

// The name tables have gaps: 26 and 30 are named, 27 and 34 are not. Unnamed values, including
// negative ones, print as Type(n), and an unlisted status prints as Status(n).
TEST(NamesTest, TypeAndStatusTexts) {
  EXPECT_EQ(TypeName(0), "KX_UNDEFINED");
  EXPECT_EQ(TypeName(26), "KX_MODEL_26");
  EXPECT_EQ(TypeName(27), "Type(27)");
  EXPECT_EQ(TypeName(30), "KX_MODEL_30");
  EXPECT_EQ(TypeName(34), "Type(34)");
  EXPECT_EQ(TypeName(128), "KX_RS485_SLAVE");
  EXPECT_EQ(TypeName(255), "KX_UNKNOWN");
  EXPECT_EQ(TypeName(-1), "Type(-1)");
  EXPECT_EQ(StatusName(static_cast<Status>(3)), "Status(3)");
  EXPECT_EQ(StatusName(Status::TLS_NOT_ALLOWED), "TLS_NOT_ALLOWED");
}

}  // namespace data_capability_accessors_test
}  // namespace proto::command::device::data

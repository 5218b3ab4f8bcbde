// The face, fingerprint and auth-group records and the two biometric
// settings blocks: wire sizes, field offsets, round trips, and text forms
// that never show template or image bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/command/config/data/biometric_config.h"
#include "proto/command/face/data/face.h"
#include "proto/command/finger/data/finger.h"
#include "util/conv/record.h"
#include "util/fmt/value.h"

namespace face_biometric_records_test {

using proto::command::config::data::KXFaceConfig;
using proto::command::config::data::KXFingerprintConfig;
using proto::command::face::data::KXAuthGroup;
using proto::command::face::data::KXFace;
using proto::command::face::data::KXFaceEx;
using proto::command::finger::data::KXFingerprint;

// Reads `width` bytes from `offset` as a little-endian value: byte offset+i is shifted left by
// 8*i. For example, bytes 0x64 0x00 at offset 4 with width 2 give 100. The tests use widths of 1,
// 2 and 4.
uint32_t At(const std::vector<uint8_t>& b, size_t offset, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) {
    v |= uint32_t{b[offset + i]} << (8 * i);
  }
  return v;
}

// Typed fixture, so each type in RecordTypes runs the same round-trip test.
template <typename T>
class RecordRoundTrip : public testing::Test {};
using RecordTypes = testing::Types<KXFace, KXFaceEx, KXFingerprint, KXAuthGroup, KXFaceConfig, KXFingerprintConfig>;
TYPED_TEST_SUITE(RecordRoundTrip, RecordTypes);

// Encodes a default record only to learn its wire size, then decodes a marked buffer of that size.
// It re-encodes and decodes again, and compares the two decoded records rather than the bytes, so
// it requires only that decoding is stable after one round.
TYPED_TEST(RecordRoundTrip, EncodeThenDecodeGivesTheSameRecordAndOneByteLessFails) {
  // Heap allocation keeps records as large as the 106632-byte face record off the stack.
  auto v = std::make_unique<TypeParam>();
  auto bytes = util::conv::ToBytes(*v);
  // Mark every byte so that field order mistakes show.
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The pattern i*7+1 is cut to 8 bits, so byte 0 is 1, byte 1 is 8 and byte 37 is 260 mod 256 =
    // 4. Because 7 is odd, no value repeats within 256 bytes, and a field read from a shifted
    // offset gets different bytes.
    bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  auto decoded = std::make_unique<TypeParam>();
  ASSERT_TRUE(util::conv::FromBytes(bytes, *decoded).ok());
  auto again = util::conv::ToBytes(*decoded);
  auto back = std::make_unique<TypeParam>();
  ASSERT_TRUE(util::conv::FromBytes(again, *back).ok());
  EXPECT_TRUE(*back == *decoded);
  // One byte short of the full size must fail, so the decoder needs every byte of the record.
  bytes.pop_back();
  EXPECT_EQ(util::conv::FromBytes(bytes, *back).message(), "unexpected EOF");
}

// Layout checked: FaceIndex, NumOfTemplate and Flag take one byte each at 0 to 2, byte 3 is
// skipped, and ImageLen is 2 bytes at 4. ImageData starts at 8, and the templates start at 16392,
// which leaves 16384 image bytes.
TEST(FaceRecordTest, PlainFaceFieldsSitAtTheirOffsets) {
  auto f = std::make_unique<KXFace>();
  f->FaceIndex = 3;
  f->NumOfTemplate = 2;
  f->Flag = 1;
  f->ImageLen = 100;
  f->ImageData[0] = 0xAA;
  f->TemplateData[1][0] = 0xBB;
  // Last byte of the last template: 16392 + 29*3008 + 3007 = 106631.
  f->TemplateData[29][3007] = 0xCC;
  auto b = util::conv::ToBytes(*f);
  // 8 header bytes + 16384 image bytes + 30 templates of 3008 bytes = 106632.
  ASSERT_EQ(b.size(), 106632u);
  EXPECT_EQ(At(b, 0, 1), 3u);
  EXPECT_EQ(At(b, 1, 1), 2u);
  EXPECT_EQ(At(b, 2, 1), 1u);
  EXPECT_EQ(At(b, 4, 2), 100u);
  EXPECT_EQ(b[8], 0xAA);
  EXPECT_EQ(b[16392 + 3008], 0xBB);
  EXPECT_EQ(b[106631], 0xCC);
}

// ImageLen is 4 bytes at 4 and IRImageLen is 2 bytes at 8. ImageData starts at 16 and IRImageData
// at 40976, which gives 40960 image bytes. The templates start at 71696, after 30720 IR bytes.
// (82816 - 71696) / 556 gives 20 template entries, each with Data first and IsIR at byte 552.
TEST(FaceRecordTest, ExtendedFaceFieldsSitAtTheirOffsets) {
  auto f = std::make_unique<KXFaceEx>();
  f->NumOfTemplate = 3;
  f->ImageLen = 40960;
  f->IRImageLen = 30720;
  f->ImageData[0] = 0x11;
  f->IRImageData[0] = 0x22;
  f->TemplateData[2].IsIR = 1;
  f->TemplateData[2].Data[0] = 0x33;
  auto b = util::conv::ToBytes(*f);
  ASSERT_EQ(b.size(), 82816u);
  EXPECT_EQ(At(b, 4, 4), 40960u);
  EXPECT_EQ(At(b, 8, 2), 30720u);
  EXPECT_EQ(b[16], 0x11);
  EXPECT_EQ(b[40976], 0x22);
  EXPECT_EQ(b[71696 + 2 * 556], 0x33);
  EXPECT_EQ(b[71696 + 2 * 556 + 552], 1);
}

// The fingerprint record is Index at 0, Flag at 1 and data from byte 4, in two templates of 384
// bytes: 4 + 2*384 = 772.
TEST(FaceRecordTest, FingerprintAndAuthGroupLayouts) {
  KXFingerprint fp;
  fp.Index = 4;
  fp.Flag = 1;
  fp.Data[1][0] = 0x44;
  auto b = util::conv::ToBytes(fp);
  ASSERT_EQ(b.size(), 772u);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[4 + 384], 0x44);

  // The name is written as "Lobby" followed by a zero at byte 9, so the encoder drops the spaces
  // on both sides of the name.
  KXAuthGroup g{.ID = 0x01020304, .Name = "  Lobby  "};
  auto gb = util::conv::ToBytes(g);
  ASSERT_EQ(gb.size(), 180u);
  EXPECT_EQ(At(gb, 0, 4), 0x01020304u);
  EXPECT_EQ(std::string(gb.begin() + 4, gb.begin() + 9), "Lobby");
  EXPECT_EQ(gb[9], 0);
}

// PlusV prints "[secret]" in place of template bytes, even the nonzero 0x7B set here.
TEST(FaceRecordTest, TextFormsHideTemplatesAndImages) {
  KXFingerprint fp;
  fp.Data[0][0] = 0x7B;
  EXPECT_EQ(util::fmt::PlusV(fp), "{Index:0 Flag:0 Data:[secret]}");
  auto f = std::make_unique<KXFaceEx>();
  // The extended face record is checked by substring, since its full text holds many other fields.
  std::string text = util::fmt::PlusV(*f);
  EXPECT_NE(text.find("ImageData:[secret]"), std::string::npos);
  EXPECT_NE(text.find("IRImageData:[secret]"), std::string::npos);
  EXPECT_NE(text.find("TemplateData:[secret]"), std::string::npos);
}

// EnrollTimeout is 2 bytes at 4, FaceWidthMax is 2 bytes at 14 and WideSearch is the byte at 22.
// The value 0x0102 has two different bytes, so a swapped byte order would fail the check.
TEST(BiometricConfigTest, BlockLayouts) {
  KXFaceConfig face;
  face.EnrollTimeout = 60;
  face.FaceWidthMax = 0x0102;
  face.WideSearch = 1;
  auto fb = util::conv::ToBytes(face);
  ASSERT_EQ(fb.size(), 38u);
  EXPECT_EQ(At(fb, 4, 2), 60u);
  EXPECT_EQ(At(fb, 14, 2), 0x0102u);
  EXPECT_EQ(fb[22], 1);

  // TemplateFormat is the byte at 4, ScanTimeout is 2 bytes at 6 and CheckDuplicate is the byte at
  // 12, in a 44-byte block.
  KXFingerprintConfig finger;
  finger.TemplateFormat = 2;
  finger.ScanTimeout = 0x1234;
  finger.CheckDuplicate = 1;
  auto gb = util::conv::ToBytes(finger);
  ASSERT_EQ(gb.size(), 44u);
  EXPECT_EQ(gb[4], 2);
  EXPECT_EQ(At(gb, 6, 2), 0x1234u);
  EXPECT_EQ(gb[12], 1);
}

}  // namespace face_biometric_records_test

// The face record conversion both ways, its limit check and the clamping of
// device records whose counts or lengths exceed their fields.

#include "gateway/service/face/impl/convert.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace gateway::service::face::impl {
namespace impl_convert_test {

using ruvo::face::FaceData;

// Builds a face with index 2 whose visual templates are ten copies of 'a', 'b', … and whose
// infrared ones are ten copies of 'A', 'B', …, so a test can tell from a slot's first byte which
// template landed there; both images default to empty.
FaceData Face(uint32_t flag, int visual, int infrared, size_t image = 0, size_t ir_image = 0) {
  FaceData f;
  f.set_index(2);
  f.set_flag(flag);
  for (int i = 0; i < visual; ++i) {
    f.add_templates(std::string(10, static_cast<char>('a' + i)));
  }
  for (int i = 0; i < infrared; ++i) {
    f.add_irtemplates(std::string(10, static_cast<char>('A' + i)));
  }
  f.set_imagedata(std::string(image, 'i'));
  f.set_irimagedata(std::string(ir_image, 'r'));
  return f;
}

// Wraps the one face in a list and converts it. A refusal is recorded without stopping the test,
// and an empty record is returned so the caller's own checks then fail.
KXFaceData Convert(const FaceData& f) {
  google::protobuf::RepeatedPtrField<FaceData> faces;
  *faces.Add() = f;
  auto r = ToKXFaceData(faces);
  EXPECT_TRUE(r.ok()) << r.status();
  return r.ok() ? std::move(*r) : KXFaceData{};
}

TEST(FaceConvertTest, ExtendedFacePutsVisualThenInfraredTemplatesInTheSlots) {
  // Flag 0x100 sends the face to faces_ex. Two visual templates plus one infrared give
  // NumOfTemplate 3, and the record's Flag is 0 because the 0x100 bit is not stored in it.
  KXFaceData d = Convert(Face(0x100, 2, 1, 5, 7));
  ASSERT_EQ(d.faces.size(), 0u);
  ASSERT_EQ(d.faces_ex.size(), 1u);
  const KXFaceEx& r = d.faces_ex[0];
  EXPECT_EQ(r.NumOfTemplate, 3);
  EXPECT_EQ(r.Flag, 0);
  EXPECT_EQ(r.FaceIndex, 2);
  EXPECT_EQ(r.TemplateData[0].IsIR, 0);
  EXPECT_EQ(r.TemplateData[1].IsIR, 0);
  EXPECT_EQ(r.TemplateData[2].IsIR, 1);
  EXPECT_EQ(r.TemplateData[1].Data[0], 'b');
  EXPECT_EQ(r.TemplateData[2].Data[0], 'A');
  EXPECT_EQ(r.ImageLen, 5u);
  EXPECT_EQ(r.IRImageLen, 7);
}

TEST(FaceConvertTest, InfraredOnlyFaceStartsAtSlotZero) {
  KXFaceData d = Convert(Face(0x100, 0, 2));
  ASSERT_EQ(d.faces_ex.size(), 1u);
  EXPECT_EQ(d.faces_ex[0].TemplateData[0].IsIR, 1);
  EXPECT_EQ(d.faces_ex[0].TemplateData[1].IsIR, 1);
}

TEST(FaceConvertTest, FlagLowBitsTravelAndTheExtendedBitComesBack) {
  struct Case {
    uint32_t flag;
    uint32_t read_back;
  };
  // Each case converts with its flag and reads back through the reader for that record kind. 0x101
  // keeps its low bit and gets 0x100 back from FromKXFaceEx, while 0x1 and 0x0 go through plain
  // records.
  for (const Case& c : {Case{0x101, 0x101}, Case{0x1, 0x1}, Case{0x0, 0x0}, Case{0x100, 0x100}}) {
    KXFaceData d = Convert(Face(c.flag, 1, 0));
    FaceData back = (c.flag & 0x100) ? FromKXFaceEx(d.faces_ex.at(0)) : FromKXFace(d.faces.at(0));
    EXPECT_EQ(back.flag(), c.read_back) << c.flag;
  }
}

TEST(FaceConvertTest, PlainTemplateComesBackWithItsZeroTailAndImageCut) {
  FaceData f = Face(0, 0, 0, 300);
  f.add_templates(std::string(100, 'x'));
  KXFaceData d = Convert(f);
  ASSERT_EQ(d.faces.size(), 1u);
  FaceData back = FromKXFace(d.faces[0]);
  ASSERT_EQ(back.templates_size(), 1);
  // A plain slot comes back whole: the 100 bytes written plus 2908 zero bytes, 3008 in all.
  EXPECT_EQ(back.templates(0), std::string(100, 'x') + std::string(2908, '\0'));
  EXPECT_EQ(back.imagedata(), std::string(300, 'i'));
  EXPECT_EQ(back.irtemplates_size(), 0);
}

TEST(FaceConvertTest, TemplatesLongerThanTheirSlotKeepTheirHead) {
  FaceData f = Face(0x100, 0, 0);
  f.add_templates(std::string(600, 'y'));
  KXFaceData d = Convert(f);
  FaceData back = FromKXFaceEx(d.faces_ex.at(0));
  // The extended slot holds 552 bytes, so a 600-byte template keeps only its first 552.
  EXPECT_EQ(back.templates(0), std::string(552, 'y'));
}

TEST(FaceConvertTest, ExtendedSlotWithIsIRTwoIsVisual) {
  auto r = std::make_unique<KXFaceEx>();
  r->NumOfTemplate = 2;
  // IsIR 2 is read as visual and IsIR 1 as infrared. Each slot comes back at its full 552 bytes
  // even though its data is zeros.
  r->TemplateData[0].IsIR = 2;
  r->TemplateData[1].IsIR = 1;
  FaceData back = FromKXFaceEx(*r);
  EXPECT_EQ(back.templates_size(), 1);
  EXPECT_EQ(back.irtemplates_size(), 1);
  EXPECT_EQ(back.templates(0).size(), 552u);
}

TEST(FaceConvertTest, PlainRecordsComeFirst) {
  std::vector<KXFace> plain(1);
  plain[0].FaceIndex = 9;
  std::vector<KXFaceEx> ex(2);
  ex[0].FaceIndex = 1;
  ex[1].FaceIndex = 2;
  // The output lists the plain records first, then the extended ones, each group in input order.
  // Extended ones come back with flag 0x100 and plain ones with 0.
  auto out = ToFaceData(plain, ex);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].index(), 9);
  EXPECT_EQ(out[0].flag(), 0u);
  EXPECT_EQ(out[1].index(), 1);
  EXPECT_EQ(out[1].flag(), 0x100u);
  EXPECT_EQ(out[2].index(), 2);
}

TEST(FaceConvertTest, FacesBeyondTheirRecordAreRefusedNamingCountOrLengthAndLimit) {
  struct Case {
    FaceData face;
    std::string error;  // empty: accepted
  };
  // The limits these cases trace: a plain face allows 30 templates and a 16384-byte image. An
  // extended face allows 20 templates counted over both kinds (12 + 8 passes, 12 + 9 = 21 fails),
  // a 40960-byte image and a 30720-byte infrared image.
  const Case cases[] = {
      {Face(0, 30, 0, 16384), ""},
      {Face(0, 31, 0), "Too many face templates: 31 > 30"},
      {Face(0, 1, 0, 16385), "Too large face image: 16385 > 16384"},
      // A plain face ignores infrared fields.
      {Face(0, 1, 25, 0, 40000), ""},
      {Face(0x100, 12, 8, 40960, 30720), ""},
      {Face(0x100, 12, 9), "Too many face templates: 21 > 20"},
      {Face(0x100, 1, 0, 40961), "Too large face image: 40961 > 40960"},
      {Face(0x100, 1, 0, 0, 30721), "Too large infrared face image: 30721 > 30720"},
  };
  for (const Case& c : cases) {
    absl::Status s = CheckFaceData(c.face);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s;
    } else {
      EXPECT_EQ(s.code(), absl::StatusCode::kInvalidArgument);
      EXPECT_EQ(s.message(), c.error);
      // The bad face goes second, after a valid one, so the whole-list conversion must return the
      // same status as the single check.
      google::protobuf::RepeatedPtrField<FaceData> faces;
      *faces.Add() = Face(0, 1, 0);
      *faces.Add() = c.face;
      EXPECT_EQ(ToKXFaceData(faces).status(), s);
    }
  }
}

TEST(FaceConvertTest, DeviceRecordsBeyondTheirFieldsAreReadClamped) {
  auto plain = std::make_unique<KXFace>();
  // Counts and lengths beyond the fields are read at their maxima: 255 templates give 30, and a
  // 65535-byte length gives 16384.
  plain->NumOfTemplate = 255;
  plain->ImageLen = 65535;
  FaceData p = FromKXFace(*plain);
  EXPECT_EQ(p.templates_size(), 30);
  EXPECT_EQ(p.imagedata().size(), 16384u);

  auto ex = std::make_unique<KXFaceEx>();
  ex->NumOfTemplate = 200;
  ex->ImageLen = 0xFFFFFFFF;
  ex->IRImageLen = 65535;
  FaceData e = FromKXFaceEx(*ex);
  // For the extended record the clamp to 20 covers visual and infrared templates together.
  EXPECT_EQ(e.templates_size() + e.irtemplates_size(), 20);
  EXPECT_EQ(e.imagedata().size(), 40960u);
  EXPECT_EQ(e.irimagedata().size(), 30720u);
}

}  // namespace impl_convert_test
}  // namespace gateway::service::face::impl

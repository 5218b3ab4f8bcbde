#pragma once

// The face records: the plain face (image and up to 30 templates), the
// extended face of newer devices (visual and infrared images, 20 template
// slots shared by visual and infrared templates) and the face
// authentication group. Template and image bytes are secret fields: the
// records' text forms never show them.
//
// The plain and extended faces are large (about 100 KiB and 80 KiB): keep
// them on the heap (std::make_unique, std::vector), not on a thread's stack.

#include <array>
#include <cstdint>
#include <string>

#include "util/conv/record.h"

namespace proto::command::face::data {

using util::conv::FormatValue;

inline constexpr size_t kFaceImageSize = 16384;
inline constexpr size_t kFaceTemplateSize = 3008;
inline constexpr size_t kMaxFaceTemplates = 30;

inline constexpr size_t kFaceExImageSize = 40960;
inline constexpr size_t kFaceExIRImageSize = 30720;
inline constexpr size_t kTemplateZ4Size = 552;
inline constexpr size_t kMaxFaceExTemplates = 20;

inline constexpr size_t kAuthGroupNameSize = 144;

// The plain face record, 106632 bytes.
struct KXFace {
  uint8_t FaceIndex = 0;
  uint8_t NumOfTemplate = 0;  // templates in use, 0 to 30
  uint8_t Flag = 0;           // the low 8 bits of the API's face flag
  uint16_t ImageLen = 0;  // bytes of ImageData in use
  std::array<uint8_t, kFaceImageSize> ImageData{};
  std::array<std::array<uint8_t, kFaceTemplateSize>, kMaxFaceTemplates> TemplateData{};

  bool operator==(const KXFace&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("FaceIndex", &KXFace::FaceIndex),
      util::conv::Field("NumOfTemplate", &KXFace::NumOfTemplate),
      util::conv::Field("Flag", &KXFace::Flag),
      util::conv::Reserved(1),
      util::conv::Field("ImageLen", &KXFace::ImageLen),
      util::conv::Reserved(2),
      util::conv::Field("ImageData", &KXFace::ImageData, util::conv::kSecret),
      util::conv::Field("TemplateData", &KXFace::TemplateData, util::conv::kSecret));
};
static_assert(util::conv::WireSize<KXFace>() == 106632);

// One template slot of an extended face, 556 bytes.
struct KXTemplateZ4 {
  std::array<uint8_t, kTemplateZ4Size> Data{};
  uint8_t IsIR = 0;  // 1: an infrared template; any other value: visual

  bool operator==(const KXTemplateZ4&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Data", &KXTemplateZ4::Data, util::conv::kSecret),
                         util::conv::Field("IsIR", &KXTemplateZ4::IsIR), util::conv::Reserved(3));
};
static_assert(util::conv::WireSize<KXTemplateZ4>() == 556);

// The extended face record, 82816 bytes.
struct KXFaceEx {
  uint8_t FaceIndex = 0;
  uint8_t NumOfTemplate = 0;  // slots in use, 0 to 20, visual and infrared together
  uint8_t Flag = 0;           // the face flag without the extended bit
  uint32_t ImageLen = 0;
  uint16_t IRImageLen = 0;
  std::array<uint8_t, kFaceExImageSize> ImageData{};
  std::array<uint8_t, kFaceExIRImageSize> IRImageData{};
  std::array<KXTemplateZ4, kMaxFaceExTemplates> TemplateData{};

  bool operator==(const KXFaceEx&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("FaceIndex", &KXFaceEx::FaceIndex),
      util::conv::Field("NumOfTemplate", &KXFaceEx::NumOfTemplate),
      util::conv::Field("Flag", &KXFaceEx::Flag),
      util::conv::Reserved(1),
      util::conv::Field("ImageLen", &KXFaceEx::ImageLen),
      util::conv::Field("IRImageLen", &KXFaceEx::IRImageLen),
      util::conv::Reserved(6),
      util::conv::Field("ImageData", &KXFaceEx::ImageData, util::conv::kSecret),
      util::conv::Field("IRImageData", &KXFaceEx::IRImageData, util::conv::kSecret),
      util::conv::Field("TemplateData", &KXFaceEx::TemplateData, util::conv::kSecret));
};
static_assert(util::conv::WireSize<KXFaceEx>() == 82816);

// A face authentication group, 180 bytes.
struct KXAuthGroup {
  uint32_t ID = 0;
  std::string Name;  // 144-byte text field

  bool operator==(const KXAuthGroup&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("ID", &KXAuthGroup::ID),
                         util::conv::Text("Name", &KXAuthGroup::Name, kAuthGroupNameSize), util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXAuthGroup>() == 180);

}  // namespace proto::command::face::data

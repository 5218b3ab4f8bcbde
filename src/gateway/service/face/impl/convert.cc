/*
 * Converts faces between the API's FaceData and the device's plain and extended face records, and
 * checks each face against its record's limits. Bit kFaceFlagEx of the flag picks the record type,
 * both when checking and when appending. ToKXFaceData checks the whole list before it converts
 * anything. The reading functions clamp counts and lengths to the record's arrays, so a bad device
 * record cannot read past them.
 */
#include "gateway/service/face/impl/convert.h"

#include <algorithm>
#include <span>
#include <string>

#include "absl/strings/str_cat.h"
#include "util/err/error.h"

namespace gateway::service::face::impl {
namespace {

namespace data = proto::command::face::data;

// Builds a status-3 error whose text is "<what>: <value> > <limit>", for example "Too many face
// templates: 31 > 30".
absl::Status Refuse(std::string_view what, size_t value, size_t limit) {
  return util::err::WithCode(util::err::Error(absl::StrCat(std::string(what), ": ", value, " > ", limit)),
                             absl::StatusCode::kInvalidArgument);
}

// Copies the leading bytes of `from` that fit `to`; the rest of `to` stays as it is.
template <size_t N>
void CopyInto(std::array<uint8_t, N>& to, const std::string& from) {
  std::copy_n(from.begin(), std::min(from.size(), N), to.begin());
}

// Takes only the first `length` bytes, capped at the array size: a device ImageLen of 20000 over a
// 16384-byte array gives 16384 bytes.
template <size_t N>
std::string Head(const std::array<uint8_t, N>& from, size_t length) {
  return std::string(from.begin(), from.begin() + std::min(length, N));
}

template <size_t N>
std::string Whole(const std::array<uint8_t, N>& from) {
  return std::string(from.begin(), from.end());
}

void AppendPlain(const ruvo::face::FaceData& face, std::vector<KXFace>& out) {
  KXFace& r = out.emplace_back();
  r.FaceIndex = static_cast<uint8_t>(face.index());
  r.NumOfTemplate = static_cast<uint8_t>(face.templates_size());
  r.Flag = static_cast<uint8_t>(face.flag());
  // The cap on the loop keeps an unchecked face inside the 30 template slots.
  const size_t n = std::min<size_t>(face.templates_size(), data::kMaxFaceTemplates);
  for (size_t i = 0; i < n; ++i) {
    CopyInto(r.TemplateData[i], face.templates(static_cast<int>(i)));
  }
  r.ImageLen = static_cast<uint16_t>(face.imagedata().size());
  CopyInto(r.ImageData, face.imagedata());
}

void AppendEx(const ruvo::face::FaceData& face, std::vector<KXFaceEx>& out) {
  KXFaceEx& r = out.emplace_back();
  r.FaceIndex = static_cast<uint8_t>(face.index());
  // This counts the visual and infrared templates together, because both share the same slot
  // array.
  r.NumOfTemplate = static_cast<uint8_t>(face.templates_size() + face.irtemplates_size());
  r.Flag = static_cast<uint8_t>(face.flag());
  // The visual templates fill the slots first and the infrared ones follow, with one shared limit.
  // With 15 visual, 8 infrared and 20 slots, slots 0-14 are visual, 15-19 hold the first 5
  // infrared, and the last 3 are dropped.
  size_t slot = 0;
  for (const std::string& t : face.templates()) {
    if (slot == data::kMaxFaceExTemplates) {
      break;
    }
    CopyInto(r.TemplateData[slot++].Data, t);
  }
  for (const std::string& t : face.irtemplates()) {
    if (slot == data::kMaxFaceExTemplates) {
      break;
    }
    // This mark is the only thing that lets FromKXFaceEx sort a slot back into irtemplates.
    r.TemplateData[slot].IsIR = 1;
    CopyInto(r.TemplateData[slot++].Data, t);
  }
  r.ImageLen = static_cast<uint32_t>(face.imagedata().size());
  CopyInto(r.ImageData, face.imagedata());
  r.IRImageLen = static_cast<uint16_t>(face.irimagedata().size());
  CopyInto(r.IRImageData, face.irimagedata());
}

}  // namespace

absl::Status CheckFaceData(const ruvo::face::FaceData& face) {
  if ((face.flag() & kFaceFlagEx) == 0) {
    if (static_cast<size_t>(face.templates_size()) > data::kMaxFaceTemplates) {
      return Refuse("Too many face templates", face.templates_size(), data::kMaxFaceTemplates);
    }
    if (face.imagedata().size() > data::kFaceImageSize) {
      return Refuse("Too large face image", face.imagedata().size(), data::kFaceImageSize);
    }
    return absl::OkStatus();
  }
  // The visual and infrared templates are checked against one combined limit, unlike the plain
  // record's visual-only limit.
  const size_t count = static_cast<size_t>(face.templates_size()) + face.irtemplates_size();
  if (count > data::kMaxFaceExTemplates) {
    return Refuse("Too many face templates", count, data::kMaxFaceExTemplates);
  }
  if (face.imagedata().size() > data::kFaceExImageSize) {
    return Refuse("Too large face image", face.imagedata().size(), data::kFaceExImageSize);
  }
  if (face.irimagedata().size() > data::kFaceExIRImageSize) {
    return Refuse("Too large infrared face image", face.irimagedata().size(), data::kFaceExIRImageSize);
  }
  return absl::OkStatus();
}

void AppendKXFace(const ruvo::face::FaceData& face, KXFaceData& out) {
  if ((face.flag() & kFaceFlagEx) != 0) {
    AppendEx(face, out.faces_ex);
  } else {
    AppendPlain(face, out.faces);
  }
}

// The two passes mean a refusal anywhere in the list returns before any record is built, so no
// partial result exists.
absl::StatusOr<KXFaceData> ToKXFaceData(const google::protobuf::RepeatedPtrField<ruvo::face::FaceData>& faces) {
  for (const ruvo::face::FaceData& face : faces) {
    if (absl::Status s = CheckFaceData(face); !s.ok()) {
      return s;
    }
  }
  KXFaceData out;
  for (const ruvo::face::FaceData& face : faces) {
    AppendKXFace(face, out);
  }
  return out;
}

ruvo::face::FaceData FromKXFace(const KXFace& face) {
  ruvo::face::FaceData out;
  out.set_index(face.FaceIndex);
  out.set_flag(face.Flag);
  // NumOfTemplate comes from the device and is capped at the array size before it is used as a
  // loop bound.
  const size_t n = std::min<size_t>(face.NumOfTemplate, data::kMaxFaceTemplates);
  for (size_t i = 0; i < n; ++i) {
    out.add_templates(Whole(face.TemplateData[i]));
  }
  out.set_imagedata(Head(face.ImageData, face.ImageLen));
  return out;
}

ruvo::face::FaceData FromKXFaceEx(const KXFaceEx& face) {
  ruvo::face::FaceData out;
  out.set_index(face.FaceIndex);
  // Adding kFaceFlagEx to the byte-wide Flag puts back the extended bit that the record drops. For
  // example, Flag 3 becomes 0x103, so a round trip keeps the choice of record.
  out.set_flag(face.Flag + kFaceFlagEx);
  const size_t n = std::min<size_t>(face.NumOfTemplate, data::kMaxFaceExTemplates);
  for (size_t i = 0; i < n; ++i) {
    const auto& slot = face.TemplateData[i];
    // Only the value 1 means infrared; any other value is read as a visual template.
    if (slot.IsIR == 1) {
      out.add_irtemplates(Whole(slot.Data));
    } else {
      out.add_templates(Whole(slot.Data));
    }
  }
  out.set_imagedata(Head(face.ImageData, face.ImageLen));
  out.set_irimagedata(Head(face.IRImageData, face.IRImageLen));
  return out;
}

std::vector<ruvo::face::FaceData> ToFaceData(const std::vector<KXFace>& faces,
                                             const std::vector<KXFaceEx>& faces_ex) {
  std::vector<ruvo::face::FaceData> out;
  out.reserve(faces.size() + faces_ex.size());
  for (const KXFace& f : faces) {
    out.push_back(FromKXFace(f));
  }
  for (const KXFaceEx& f : faces_ex) {
    out.push_back(FromKXFaceEx(f));
  }
  return out;
}

}  // namespace gateway::service::face::impl

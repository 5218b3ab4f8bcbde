/*
 * Encodes and decodes a user record as a run of sections, each a mask and size pair followed by
 * its data. Marshall writes every section through SectionHeader, which emits the pair and also
 * adds to the outer header that the caller writes itself. Unmarshall reads each section header and
 * dispatches on its mask to the fixed-record, boxed, list or byte readers. Each reader checks Need
 * or the reader's status before it allocates or copies, so short data leaves the reader in error
 * and the loops stop instead of reading further.
 */
#include "proto/command/user/data/user.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "util/conv/text.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::command::user::data {
namespace {

using util::conv::Reader;
using util::conv::WireSize;
using util::conv::Writer;

// Writes a section header and reserves nothing: the data follows.
void SectionHeader(Writer& w, PayloadHeader& outer, uint32_t mask, uint32_t size) {
  // The outer header grows by the 8-byte pair plus the data. For example, the header section adds
  // 8 + 48 = 56 and the setting adds 8 + 12 = 20, so the outer Size is 76 after these two.
  outer.Mask |= mask;
  outer.Size += PayloadHeader::kSize + size;
  w.U32(mask);
  w.U32(size);
}

template <typename T>
void WriteRecordSection(Writer& w, PayloadHeader& outer, uint32_t mask, const T& record) {
  SectionHeader(w, outer, mask, static_cast<uint32_t>(WireSize<T>()));
  util::conv::Encode(w, record);
}

template <typename T>
void WriteListSection(Writer& w, PayloadHeader& outer, uint32_t mask, const std::vector<T>& list) {
  // The Size is the number of records times the record size. For example, three access-group IDs
  // give 3 × 4 = 12 bytes of data, and the outer Size grows by 20.
  SectionHeader(w, outer, mask, static_cast<uint32_t>(list.size() * WireSize<T>()));
  for (const T& record : list) {
    util::conv::Encode(w, record);
  }
}

// One fixed record, whatever the section's Size says.
template <typename T>
void ReadRecord(Reader& r, T& out) {
  // When the reader cannot supply a whole record, Need leaves it in error and `out` keeps its
  // previous value.
  if (r.Need(WireSize<T>())) {
    util::conv::Decode(r, out);
  }
}

template <typename T>
void ReadBoxed(Reader& r, util::conv::Boxed<T>& out) {
  // A boxed record is allocated only after the bytes are known to be present, so short data never
  // leaves an empty box behind.
  if (r.Need(WireSize<T>())) {
    util::conv::Decode(r, out.emplace());
  }
}

// Records of T while the offset within the section is below `size`; a
// record is allocated only once the reader holds its bytes.
template <typename T>
void ReadList(Reader& r, uint32_t size, std::vector<T>& out) {
  // The offset is 64-bit, so adding the record size cannot wrap around against a 32-bit Size. For
  // example, with Size 12 and a 4-byte record, reads happen at offsets 0, 4 and 8.
  for (uint64_t offset = 0; offset < size && r.ok(); offset += WireSize<T>()) {
    if (!r.Need(WireSize<T>())) {
      return;
    }
    util::conv::Decode(r, out.emplace_back());
  }
}

void ReadAccessGroups(Reader& r, uint32_t size, std::vector<uint32_t>& out) {
  for (uint64_t offset = 0; offset < size && r.ok(); offset += 4) {
    const uint32_t id = r.U32();
    // A zero ID is read but not kept, so the list holds only non-zero access groups.
    if (r.ok() && id != 0) {
      out.push_back(id);
    }
  }
}

}  // namespace

PayloadHeader KXUserInfo::Marshall(std::vector<uint8_t>& out) const {
  Writer w(out);
  PayloadHeader outer;
  WriteRecordSection(w, outer, kMaskHdr, Hdr);
  WriteRecordSection(w, outer, kMaskSetting, Setting);
  if (!Name.empty()) {
    SectionHeader(w, outer, kMaskName, kNameSize);
    w.Bytes(util::conv::TrimStringToByte(Name, kNameSize));
  }
  if (Photo && Photo->Size != 0) {
    WriteRecordSection(w, outer, kMaskPhoto, *Photo);
  }
  if (!PIN.empty()) {
    SectionHeader(w, outer, kMaskPIN, kPINSize);
    // The PIN is cut to 32 bytes and padded with zeros. For example, a 6-byte PIN is written as 6
    // bytes followed by 26 zeros.
    const size_t n = std::min(PIN.size(), kPINSize);
    w.Bytes(std::span<const uint8_t>(PIN.data(), n));
    w.Zeros(kPINSize - n);
  }
  // A list is written only when its header count and the list itself are both non-empty, so a zero
  // count suppresses any records that are present.
  if (Hdr.NumOfCard != 0 && !CardData.empty()) {
    WriteListSection(w, outer, kMaskCard, CardData);
  }
  if (Hdr.NumOfFinger != 0 && !FingerData.empty()) {
    WriteListSection(w, outer, kMaskFinger, FingerData);
  }
  if (Hdr.NumOfFace != 0 && !FaceData.empty()) {
    WriteListSection(w, outer, kMaskFace, FaceData);
  }
  if (JobData) {
    WriteRecordSection(w, outer, kMaskJob, *JobData);
  }
  if (!AccessGroupID.empty()) {
    WriteListSection(w, outer, kMaskAccessGroup, AccessGroupID);
  }
  if (SettingEx) {
    WriteRecordSection(w, outer, kMaskSettingEx, *SettingEx);
  }
  if (Hdr.NumOfFace != 0 && !FaceExData.empty()) {
    WriteListSection(w, outer, kMaskFaceEx, FaceExData);
  }
  return outer;
}

absl::Status KXUserInfo::Unmarshall(Reader& r, uint64_t total) {
  // Progress is counted by each section's declared Size, not by the bytes its reader consumed. The
  // loop also stops as soon as the reader is in error.
  for (uint64_t consumed = 0; consumed < total && r.ok();) {
    PayloadHeader section;
    ReadRecord(r, section);
    if (!r.ok()) {
      break;
    }
    switch (section.Mask) {
      case kMaskHdr:
        ReadRecord(r, Hdr);
        break;
      case kMaskSetting:
        ReadRecord(r, Setting);
        break;
      case kMaskName: {
        auto bytes = r.Bytes(section.Size);
        if (r.ok()) {
          Name = util::conv::TrimBufToString(bytes);
        }
        break;
      }
      case kMaskPhoto:
        ReadBoxed(r, Photo);
        break;
      case kMaskPIN: {
        auto bytes = r.Bytes(section.Size);
        if (r.ok()) {
          PIN.assign(bytes.begin(), bytes.end());
        }
        break;
      }
      case kMaskCard:
        ReadList(r, section.Size, CardData);
        break;
      case kMaskFinger:
        ReadList(r, section.Size, FingerData);
        break;
      case kMaskFace:
        ReadList(r, section.Size, FaceData);
        break;
      case kMaskFaceEx:
        ReadList(r, section.Size, FaceExData);
        break;
      case kMaskAccessGroup:
        ReadAccessGroups(r, section.Size, AccessGroupID);
        break;
      case kMaskJob:
        ReadBoxed(r, JobData);
        break;
      case kMaskSettingEx:
        ReadBoxed(r, SettingEx);
        break;
      default:
        // An unknown mask, such as kMaskPhrase, is skipped. The skip is capped at the bytes
        // remaining, so an oversized Size cannot skip past the end.
        r.Skip(std::min<uint64_t>(section.Size, r.remaining()));
        break;
    }
    consumed += PayloadHeader::kSize + uint64_t{section.Size};
  }
  // Parts decoded before the error remain in *this. Only the returned status marks the record as
  // incomplete.
  if (!r.ok()) {
    absl::Status s = util::err::Wrap(r.status(), "Cannot unmarshall user info");
    util::log::ErrorLogger.Printf("%s", util::fmt::V(s));
    return s;
  }
  return absl::OkStatus();
}

std::string FormatValue(const KXUserInfo& user, bool plus) {
  // Only lengths and counts are printed, so no name, PIN, photo or template bytes reach a log.
  return absl::StrCat("{Hdr:", FormatValue(user.Hdr, plus), " Setting:", FormatValue(user.Setting, plus),
                      " Name:", user.Name.size(), "B Photo:", user.Photo ? user.Photo->Size : 0,
                      "B PIN:", user.PIN.size(), "B Cards:", user.CardData.size(),
                      " Fingers:", user.FingerData.size(), " Faces:", user.FaceData.size(),
                      " FacesEx:", user.FaceExData.size(), " Jobs:", user.JobData ? user.JobData->NumOfJobs : 0,
                      " AccessGroups:", user.AccessGroupID.size(), " SettingEx:", user.SettingEx ? "yes" : "no",
                      "}");
}

}  // namespace proto::command::user::data

#pragma once

// The device user record: the user header, setting, extended setting, photo,
// job-code and statistic records declared once with the record codec, and
// KXUserInfo, the in-memory user whose irregular wire form (a run of
// sections, each a PayloadHeader {Mask, Size} and its data) has the
// hand-written codec Marshall / Unmarshall over the same reader and writer.
//
// PIN, photo and template bytes are secret: no text form here shows them
// (KXUserInfo prints counts and lengths only).
//
// Faces are large (106632 and 82816 bytes each) and a photo 16388 bytes:
// they live on the heap (vectors, Boxed), so a KXUserInfo is small when it
// holds none and long lists of users stay cheap.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "proto/command/card/data/card.h"
#include "proto/command/config/data/tna.h"
#include "proto/command/face/data/face.h"
#include "proto/command/finger/data/finger.h"
#include "proto/packet/packet.h"
#include "util/conv/boxed.h"
#include "util/conv/bytes.h"
#include "util/conv/record.h"

namespace proto::command::user::data {

using util::conv::FormatValue;

using card::data::KXCSNCard;
using config::data::KXJob;
using config::data::KXJobCode;
using face::data::KXFace;
using face::data::KXFaceEx;
using finger::data::KXFingerprint;
using proto::packet::PayloadHeader;

// The section masks of a user record (the API's InfoMask values).
inline constexpr uint32_t kMaskHdr = 0x1;
inline constexpr uint32_t kMaskSetting = 0x2;
inline constexpr uint32_t kMaskName = 0x4;
inline constexpr uint32_t kMaskPhoto = 0x8;
inline constexpr uint32_t kMaskPIN = 0x10;
inline constexpr uint32_t kMaskCard = 0x20;
inline constexpr uint32_t kMaskFinger = 0x40;
inline constexpr uint32_t kMaskFace = 0x80;
inline constexpr uint32_t kMaskAccessGroup = 0x100;
inline constexpr uint32_t kMaskJob = 0x200;
inline constexpr uint32_t kMaskPhrase = 0x400;  // never written, skipped when read
inline constexpr uint32_t kMaskFaceEx = 0x800;
inline constexpr uint32_t kMaskSettingEx = 0x1000;
inline constexpr uint32_t kMaskAll = 0xFFFF;

inline constexpr size_t kUserIDSize = 32;
inline constexpr size_t kNameSize = 192;
inline constexpr size_t kPINSize = 32;
inline constexpr size_t kPhotoSize = 16384;
// 0xFF in a mode byte: not set.
inline constexpr uint8_t kModeNotSet = 0xFF;

// 48 bytes, section 0x1. UserID is copied as given (not trimmed), cut to 32
// bytes; a 32-byte ID has no terminating zero.
struct KXUserHdr {
  std::string UserID;
  uint8_t FormatVersion = 0;  // maintained by the device
  uint8_t Flag = 0;           // maintained by the device
  uint16_t Version = 0;       // maintained by the device
  uint8_t NumOfCard = 0;
  uint8_t NumOfFinger = 0;
  uint8_t NumOfFace = 0;
  uint8_t InfoMask = 0;  // the update mask: parts kept from the stored user
  uint32_t AuthGroupID = 0;
  uint32_t FaceChecksum = 0;  // maintained by the device

  bool operator==(const KXUserHdr&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Text("UserID", &KXUserHdr::UserID, kUserIDSize, util::conv::kUntrimmed),
      util::conv::Field("FormatVersion", &KXUserHdr::FormatVersion), util::conv::Field("Flag", &KXUserHdr::Flag),
      util::conv::Field("Version", &KXUserHdr::Version), util::conv::Field("NumOfCard", &KXUserHdr::NumOfCard),
      util::conv::Field("NumOfFinger", &KXUserHdr::NumOfFinger),
      util::conv::Field("NumOfFace", &KXUserHdr::NumOfFace), util::conv::Field("InfoMask", &KXUserHdr::InfoMask),
      util::conv::Field("AuthGroupID", &KXUserHdr::AuthGroupID),
      util::conv::Field("FaceChecksum", &KXUserHdr::FaceChecksum));
};
static_assert(util::conv::WireSize<KXUserHdr>() == 48);

// 12 bytes, section 0x2.
struct KXUserSetting {
  uint32_t StartTime = 0;
  uint32_t EndTime = 0;
  uint8_t BiometricAuthMode = 0;
  uint8_t CardAuthMode = 0;
  uint8_t IDAuthMode = 0;
  uint8_t SecurityLevel = 0;

  bool operator==(const KXUserSetting&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("StartTime", &KXUserSetting::StartTime), util::conv::Field("EndTime", &KXUserSetting::EndTime),
      util::conv::Field("BiometricAuthMode", &KXUserSetting::BiometricAuthMode),
      util::conv::Field("CardAuthMode", &KXUserSetting::CardAuthMode),
      util::conv::Field("IDAuthMode", &KXUserSetting::IDAuthMode),
      util::conv::Field("SecurityLevel", &KXUserSetting::SecurityLevel));
};
static_assert(util::conv::WireSize<KXUserSetting>() == 12);

// 32 bytes, section 0x1000.
struct KXUserSettingEx {
  uint8_t FaceAuthMode = 0;
  uint8_t FingerAuthMode = 0;
  uint8_t CardAuthMode = 0;
  uint8_t IDAuthMode = 0;

  bool operator==(const KXUserSettingEx&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("FaceAuthMode", &KXUserSettingEx::FaceAuthMode),
      util::conv::Field("FingerAuthMode", &KXUserSettingEx::FingerAuthMode),
      util::conv::Field("CardAuthMode", &KXUserSettingEx::CardAuthMode),
      util::conv::Field("IDAuthMode", &KXUserSettingEx::IDAuthMode), util::conv::Reserved(28));
};
static_assert(util::conv::WireSize<KXUserSettingEx>() == 32);

// 16388 bytes, section 0x8. A device may claim a Size above 16384; only the
// 16384 data bytes exist.
struct KXUserPhoto {
  uint32_t Size = 0;  // image bytes in use
  std::array<uint8_t, kPhotoSize> Data{};

  bool operator==(const KXUserPhoto&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Size", &KXUserPhoto::Size),
                                                     util::conv::Field("Data", &KXUserPhoto::Data, util::conv::kSecret));
};
static_assert(util::conv::WireSize<KXUserPhoto>() == 16388);

// 28 bytes: the answer to the user-statistic command.
struct KXUserStatistic {
  uint32_t NumUsers = 0;
  uint32_t NumCards = 0;
  uint32_t NumFingerprints = 0;
  uint32_t NumFaces = 0;
  uint32_t NumNames = 0;
  uint32_t NumImages = 0;
  uint32_t NumPhrases = 0;

  bool operator==(const KXUserStatistic&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("NumUsers", &KXUserStatistic::NumUsers),
      util::conv::Field("NumCards", &KXUserStatistic::NumCards),
      util::conv::Field("NumFingerprints", &KXUserStatistic::NumFingerprints),
      util::conv::Field("NumFaces", &KXUserStatistic::NumFaces),
      util::conv::Field("NumNames", &KXUserStatistic::NumNames),
      util::conv::Field("NumImages", &KXUserStatistic::NumImages),
      util::conv::Field("NumPhrases", &KXUserStatistic::NumPhrases));
};
static_assert(util::conv::WireSize<KXUserStatistic>() == 28);

// 64 bytes: one item of the user-list answer, a user record holding its
// header section only.
struct UserListPayload {
  PayloadHeader MainHdr;
  PayloadHeader SubHdr;
  KXUserHdr UserHdr;

  bool operator==(const UserListPayload&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("MainHdr", &UserListPayload::MainHdr),
                                                     util::conv::Field("SubHdr", &UserListPayload::SubHdr),
                                                     util::conv::Field("UserHdr", &UserListPayload::UserHdr));
};
static_assert(util::conv::WireSize<UserListPayload>() == 64);

// One user as it travels to and from a device. Hdr and Setting are always
// present (zero when not given); every other part is absent when empty.
struct KXUserInfo {
  KXUserHdr Hdr;
  KXUserSetting Setting;
  std::string Name;
  util::conv::Boxed<KXUserPhoto> Photo;
  std::vector<uint8_t> PIN;
  std::vector<KXCSNCard> CardData;
  std::vector<KXFingerprint> FingerData;
  std::vector<KXFace> FaceData;
  util::conv::Boxed<KXJob> JobData;
  std::vector<uint32_t> AccessGroupID;
  std::vector<KXFaceEx> FaceExData;
  util::conv::Boxed<KXUserSettingEx> SettingEx;

  bool operator==(const KXUserInfo&) const = default;

  // Appends the sections to `out` in the order 0x1, 0x2, 0x4, 0x8, 0x10,
  // 0x20, 0x40, 0x80, 0x200, 0x100, 0x1000, 0x800 and returns the record's
  // outer header {OR of the masks written, bytes appended}, which it does not
  // write. Header and setting are always written; the name (trimmed, 192
  // bytes) when not empty; the photo when present with a Size; the PIN cut or
  // zero-padded to 32 bytes when not empty; cards and fingerprints when their
  // header count is not 0 and the list is not empty (the section's Size is the
  // number of records written × the record size); faces and extended faces
  // when NumOfFace is not 0 and their list is not empty; the job record when
  // present; access-group IDs (zeros included) when not empty; the extended
  // setting when present. Never fails.
  PayloadHeader Marshall(std::vector<uint8_t>& out) const;

  // Reads sections from `r` until `total` bytes of sections (each counted as
  // 8 + its Size) are accounted for. Header, setting, photo, job and extended
  // setting read exactly their record's size whatever Size says; card,
  // fingerprint, face and extended-face records are read while the offset in
  // the section is below Size; access-group IDs likewise, zeros dropped; any
  // other mask skips Size bytes (or what remains). Lists are appended to. A
  // section header, record, name or PIN that the data cannot hold fails with
  // "Cannot unmarshall user info: <cause>", logged at error level; the parts
  // decoded before stay. Nothing is allocated or copied for a size before the
  // reader has the bytes.
  absl::Status Unmarshall(util::conv::Reader& r, uint64_t total);
};

// Counts and lengths only: never PIN, photo or template bytes.
std::string FormatValue(const KXUserInfo& user, bool plus);

}  // namespace proto::command::user::data

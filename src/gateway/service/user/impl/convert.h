#pragma once

// API users (ruvo.user) to device user records and back, and the check of an
// API user before it is converted. Pure functions that touch no device and
// keep no state; any thread. Shared by the User service, the per-credential
// user operations and server matching.
//
// The conversions never fail: values that do not fit are cut to their fields
// (IDs, PINs, card data and templates to their widths; counts, types, sizes,
// flags and modes to their low 8 bits). ValidateUser refuses what has no
// device form, so a caller validates first and converts after.

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "orvelin/service/user/user.pb.h"
#include "proto/command/user/data/user.h"

namespace gateway::service::user::impl {

namespace api = ::ruvo::user;
namespace data = ::proto::command::user::data;

// Limits of one user.
inline constexpr int kMaxFingers = 10;
inline constexpr int kMaxCards = 8;
inline constexpr int kMaxFaces = 5;
inline constexpr int kMaxAccessGroups = 16;
inline constexpr int kMaxJobCodes = 16;
inline constexpr int kFingerTemplates = 2;

// Status 3 with the first failure, logged at error level (message alone):
//   "User header should not be null"
//   "Invalid finger data <ID>: <numOfFinger> <fingers>" (fingers as their
//       count and template lengths), "Too many fingers <ID>: <n> > 10"
//   "Invalid card data <ID>: <numOfCard>", "Too many cards <ID>: <n> > 8"
//   "Invalid face data <ID>: <numOfFace>", "Too many faces <ID>: <n> > 5"
//   "Too many access groups <ID>: <n> > 16", "Too many job codes <ID>: <n> > 16"
// The count checks of fingers, cards and faces are skipped for a count of 0
// or less and when updateMask keeps that credential. Then what no device
// record can hold, whatever the counts and bits say:
//   "Too large photo <ID>: <length> > 16384"
//   "Too few finger templates <ID>: <n> < 2" (a finger needs both templates)
//   a face beyond its record, with the face check's text.
absl::Status ValidateUser(const api::UserInfo& user);

// The device setting and extended setting: without `setting` the modes are
// 0xFF (not set) and the security level 0; with it, the legacy modes and
// level are copied as given (low 8 bits) and each extended mode only when it
// is not 0 (0 stays 0xFF).
struct KXUserSettings {
  data::KXUserSetting setting;
  data::KXUserSettingEx setting_ex;
};
KXUserSettings ConvertToKXUserSetting(const api::UserSetting* setting);

// The device record of a validated user (the header must be present). Both
// setting records are always made; faces split into plain and extended
// records by their flag.
data::KXUserInfo ConvertToKXInfo(const api::UserInfo& user);

// Fits a record to a device's face form. Extended faces: the face count
// becomes the number of extended records (plain faces and the extended
// setting stay, so plain faces travel only beside an extended one). Plain
// faces only: the count becomes the number of plain records and the
// extended setting and extended faces go.
void FitFaceForm(data::KXUserInfo& user, bool face_ex);

// The API user of a device record. Text from the device (ID, name, job
// labels) becomes valid UTF-8; cards keep all 32 data bytes, fingers both
// 384-byte templates; plain faces first, then extended ones; a photo keeps
// at most the 16384 bytes its record holds; no extended setting reads as 255
// in the four extended modes.
api::UserInfo ConvertFromKXInfo(const data::KXUserInfo& user);
api::UserHdr ConvertFromKXHdr(const data::KXUserHdr& hdr);

}  // namespace gateway::service::user::impl

/*
 * Checks user records and converts them between the User API and the device's KXUserInfo.
 * ValidateUser refuses, through RefuseUser, what the device cannot hold: credential counts that
 * disagree with their lists or exceed their limits, too many access groups or job codes, an
 * oversized photo, fingers with too few templates, and faces that CheckFaceData refuses.
 * ConvertToKXInfo builds the device record using the face and job-code converters, and FitFaceForm
 * trims it to one face form. ConvertFromKXInfo, with the card and finger helpers, reads a device
 * record back.
 */
#include "gateway/service/user/impl/convert.h"

#include <algorithm>
#include <optional>

#include "absl/strings/str_cat.h"
#include "gateway/service/face/impl/convert.h"
#include "gateway/service/tna/impl/convert.h"
#include "util/conv/quote.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::service::user::impl {
namespace {

constexpr uint32_t kKeepCard = api::KEEP_USER_CARD;
constexpr uint32_t kKeepFinger = api::KEEP_USER_FINGER;
constexpr uint32_t kKeepFace = api::KEEP_USER_FACE;

// The fingers of a refusal: their count and template lengths (cut as a
// quoted value is), never bytes.
std::string FingersText(const google::protobuf::RepeatedPtrField<ruvo::finger::FingerData>& fingers) {
  // Both loops stop once full() reports the bound is reached, so only as much text as fits is
  // built. For two fingers with templates of 10 and 12 bytes and of 10 bytes, the appended pieces
  // read [10 12] [10].
  util::conv::QuotedText each;
  for (int i = 0; i < fingers.size() && !each.full(); ++i) {
    each.Append(i > 0 ? " [" : "[");
    const auto& templates = fingers[i].templates();
    for (int k = 0; k < templates.size() && !each.full(); ++k) {
      each.Append(absl::StrCat(k > 0 ? " " : "", templates[k].size()));
    }
    each.Append("]");
  }
  return absl::StrCat("{count:", fingers.size(), " templates:[", each.Take(), "]}");
}

// One credential's count against its list (`mismatch()` the refusal text)
// and its limit; nothing when the count is 0 or less or the update mask
// keeps the credential.
template <typename Mismatch>
absl::Status CheckCount(int32_t count, int list_size, int limit, bool keep, Mismatch mismatch,
                        const char* too_many, const std::string& id) {
  // For example, numoffinger 0 passes even with three fingers listed, and a credential whose keep
  // bit is set passes whatever its list holds.
  if (count <= 0 || keep) {
    return absl::OkStatus();
  }
  // The count must equal the list length exactly: numofcard 3 with two cards listed is refused.
  // The mismatch text is built only on this path, because mismatch() is called lazily.
  if (list_size == 0 || list_size != count) {
    return RefuseUser(mismatch());
  }
  // Only a count that matches its list reaches the limit check. For example, 5 entries with count
  // 5 against a limit of 4 are refused as "Too many ... 5 > 4".
  if (count > limit) {
    return RefuseUser(absl::StrCat(too_many, " ", id, ": ", count, " > ", limit));
  }
  return absl::OkStatus();
}

template <size_t N>
void CopyInto(std::array<uint8_t, N>& to, const std::string& from) {
  // Copies at most N bytes. A longer source is cut, and a shorter one leaves the rest of the array
  // as it was.
  std::copy_n(from.begin(), std::min(from.size(), N), to.begin());
}

template <size_t N>
std::string Whole(const std::array<uint8_t, N>& from) {
  // Returns all N bytes of the array, including any past the part actually used.
  return std::string(from.begin(), from.end());
}

}  // namespace

absl::Status RefuseUser(std::string text) {
  // Every refusal is logged first, then returned as an InvalidArgument status with the same text.
  util::log::ErrorLogger.Printf("%s", text);
  return util::err::WithCode(util::err::Error(text), absl::StatusCode::kInvalidArgument);
}

absl::Status ValidateUser(const api::UserInfo& user) {
  if (!user.has_hdr()) {
    return RefuseUser("User header should not be null");
  }
  const api::UserHdr& hdr = user.hdr();
  // The ID is cut with CutForText before it goes into any refusal text.
  const std::string id = util::conv::CutForText(hdr.id());
  // A set bit in the update mask exempts that credential from its count check.
  const uint32_t keep = hdr.updatemask();
  if (absl::Status st = CheckCount(
          hdr.numoffinger(), user.fingers_size(), kMaxFingers, (keep & kKeepFinger) != 0,
          [&] {
            return absl::StrCat("Invalid finger data ", id, ": ", hdr.numoffinger(), " ", FingersText(user.fingers()));
          },
          "Too many fingers", id);
      !st.ok()) {
    return st;
  }
  if (absl::Status st = CheckCount(
          hdr.numofcard(), user.cards_size(), kMaxCards, (keep & kKeepCard) != 0,
          [&] { return absl::StrCat("Invalid card data ", id, ": ", hdr.numofcard()); }, "Too many cards", id);
      !st.ok()) {
    return st;
  }
  if (absl::Status st = CheckCount(
          hdr.numofface(), user.faces_size(), kMaxFaces, (keep & kKeepFace) != 0,
          [&] { return absl::StrCat("Invalid face data ", id, ": ", hdr.numofface()); }, "Too many faces", id);
      !st.ok()) {
    return st;
  }
  if (user.accessgroupids_size() > kMaxAccessGroups) {
    return RefuseUser(
        absl::StrCat("Too many access groups ", id, ": ", user.accessgroupids_size(), " > ", kMaxAccessGroups));
  }
  if (user.jobcodes_size() > kMaxJobCodes) {
    return RefuseUser(absl::StrCat("Too many job codes ", id, ": ", user.jobcodes_size(), " > ", kMaxJobCodes));
  }
  // What no device record can hold.
  if (user.photo().size() > data::kPhotoSize) {
    return RefuseUser(absl::StrCat("Too large photo ", id, ": ", user.photo().size(), " > ", data::kPhotoSize));
  }
  for (const auto& finger : user.fingers()) {
    // Every finger must carry at least kFingerTemplates templates. Extra templates pass here and
    // are dropped later by ConvertToKXFinger.
    if (finger.templates_size() < kFingerTemplates) {
      return RefuseUser(
          absl::StrCat("Too few finger templates ", id, ": ", finger.templates_size(), " < ", kFingerTemplates));
    }
  }
  for (const auto& face : user.faces()) {
    if (absl::Status s = face::impl::CheckFaceData(face); !s.ok()) {
      // The face validator's status is returned unchanged. It is logged here because it does not
      // go through RefuseUser.
      util::log::ErrorLogger.Printf("%s", util::fmt::V(s));
      return s;
    }
  }
  return absl::OkStatus();
}

KXUserSettings ConvertToKXUserSetting(const api::UserSetting* setting) {
  KXUserSettings out;
  // Every mode starts as kModeNotSet. A missing setting, and any extended mode given as 0,
  // therefore leave that value in place.
  out.setting.BiometricAuthMode = data::kModeNotSet;
  out.setting.CardAuthMode = data::kModeNotSet;
  out.setting.IDAuthMode = data::kModeNotSet;
  out.setting_ex.FaceAuthMode = data::kModeNotSet;
  out.setting_ex.FingerAuthMode = data::kModeNotSet;
  out.setting_ex.CardAuthMode = data::kModeNotSet;
  out.setting_ex.IDAuthMode = data::kModeNotSet;
  if (setting == nullptr) {
    return out;
  }
  out.setting.StartTime = setting->starttime();
  out.setting.EndTime = setting->endtime();
  out.setting.BiometricAuthMode = static_cast<uint8_t>(setting->biometricauthmode());
  out.setting.CardAuthMode = static_cast<uint8_t>(setting->cardauthmode());
  out.setting.IDAuthMode = static_cast<uint8_t>(setting->idauthmode());
  out.setting.SecurityLevel = static_cast<uint8_t>(setting->securitylevel());
  // Unlike the base modes, which are copied even when 0, an extended mode of 0 keeps kModeNotSet.
  // For example, faceauthextmode 0 stays kModeNotSet while 3 writes 3.
  auto ext = [](uint32_t mode, uint8_t& to) {
    if (mode != 0) {
      to = static_cast<uint8_t>(mode);
    }
  };
  ext(setting->faceauthextmode(), out.setting_ex.FaceAuthMode);
  ext(setting->fingerauthextmode(), out.setting_ex.FingerAuthMode);
  ext(setting->cardauthextmode(), out.setting_ex.CardAuthMode);
  ext(setting->idauthextmode(), out.setting_ex.IDAuthMode);
  return out;
}

data::KXUserInfo ConvertToKXInfo(const api::UserInfo& user) {
  data::KXUserInfo out;
  const api::UserHdr& hdr = user.hdr();
  // The ID is cut to kUserIDSize bytes, and each credential count keeps only its low 8 bits.
  out.Hdr.UserID = hdr.id().substr(0, data::kUserIDSize);
  out.Hdr.NumOfCard = static_cast<uint8_t>(hdr.numofcard());
  out.Hdr.NumOfFinger = static_cast<uint8_t>(hdr.numoffinger());
  out.Hdr.NumOfFace = static_cast<uint8_t>(hdr.numofface());
  out.Hdr.AuthGroupID = hdr.authgroupid();
  // The update mask travels as the header's InfoMask, low 8 bits only.
  out.Hdr.InfoMask = static_cast<uint8_t>(hdr.updatemask());
  out.Name = user.name();

  KXUserSettings settings = ConvertToKXUserSetting(user.has_setting() ? &user.setting() : nullptr);
  out.Setting = settings.setting;
  out.SettingEx = settings.setting_ex;

  if (!user.pin().empty()) {
    // A non-empty PIN becomes exactly kPINSize bytes: zero-padded when shorter and cut when
    // longer. An empty PIN leaves PIN as the fresh record had it.
    out.PIN.assign(data::kPINSize, 0);
    std::copy_n(user.pin().begin(), std::min(user.pin().size(), data::kPINSize), out.PIN.begin());
  }
  if (!user.photo().empty()) {
    // Size records the full API length, while CopyInto copies at most the array's width.
    data::KXUserPhoto& photo = out.Photo.emplace();
    photo.Size = static_cast<uint32_t>(user.photo().size());
    CopyInto(photo.Data, user.photo());
  }
  out.CardData.reserve(user.cards_size());
  for (const auto& card : user.cards()) {
    out.CardData.push_back(ConvertToKXCard(card));
  }
  out.FingerData.reserve(user.fingers_size());
  for (const auto& finger : user.fingers()) {
    out.FingerData.push_back(ConvertToKXFinger(finger));
  }
  if (user.faces_size() > 0) {
    // All faces are gathered into one KXFaceData, so the plain and extended face lists are filled
    // together and then moved into the record.
    face::impl::KXFaceData faces;
    for (const auto& face : user.faces()) {
      face::impl::AppendKXFace(face, faces);
    }
    out.FaceData = std::move(faces.faces);
    out.FaceExData = std::move(faces.faces_ex);
  }
  out.AccessGroupID.assign(user.accessgroupids().begin(), user.accessgroupids().end());
  // JobData is set only when there are job codes, so an empty list leaves it unset rather than
  // holding a record with NumOfJobs 0.
  if (user.jobcodes_size() > 0) {
    out.JobData = tna::impl::ConvertToKXJobData(user.jobcodes());
  }
  return out;
}

void FitFaceForm(data::KXUserInfo& user, bool face_ex) {
  if (face_ex) {
    // In the extended form, NumOfFace follows FaceExData and both face lists and SettingEx stay.
    // For example, two entries in FaceExData give NumOfFace 2.
    user.Hdr.NumOfFace = static_cast<uint8_t>(user.FaceExData.size());
    return;
  }
  // In the plain form, NumOfFace follows FaceData, and the extended settings and extended faces
  // are removed from the record.
  user.Hdr.NumOfFace = static_cast<uint8_t>(user.FaceData.size());
  user.SettingEx.reset();
  user.FaceExData.clear();
}

api::UserHdr ConvertFromKXHdr(const data::KXUserHdr& hdr) {
  api::UserHdr out;
  // The raw ID bytes are repaired into valid UTF-8; the counts and the mask widen unchanged.
  out.set_id(util::conv::ToValidUTF8(hdr.UserID));
  out.set_numofcard(hdr.NumOfCard);
  out.set_numoffinger(hdr.NumOfFinger);
  out.set_numofface(hdr.NumOfFace);
  out.set_authgroupid(hdr.AuthGroupID);
  out.set_updatemask(hdr.InfoMask);
  return out;
}

api::UserInfo ConvertFromKXInfo(const data::KXUserInfo& user) {
  api::UserInfo out;
  *out.mutable_hdr() = ConvertFromKXHdr(user.Hdr);
  api::UserSetting* s = out.mutable_setting();
  s->set_starttime(user.Setting.StartTime);
  s->set_endtime(user.Setting.EndTime);
  s->set_biometricauthmode(user.Setting.BiometricAuthMode);
  s->set_cardauthmode(user.Setting.CardAuthMode);
  s->set_idauthmode(user.Setting.IDAuthMode);
  s->set_securitylevel(static_cast<api::SecurityLevel>(user.Setting.SecurityLevel));
  // A record without SettingEx reads as four kModeNotSet modes, the same values
  // ConvertToKXUserSetting starts from.
  const data::KXUserSettingEx ex =
      user.SettingEx ? *user.SettingEx
                     : data::KXUserSettingEx{data::kModeNotSet, data::kModeNotSet, data::kModeNotSet,
                                             data::kModeNotSet};
  s->set_faceauthextmode(ex.FaceAuthMode);
  s->set_fingerauthextmode(ex.FingerAuthMode);
  s->set_cardauthextmode(ex.CardAuthMode);
  s->set_idauthextmode(ex.IDAuthMode);

  out.set_name(util::conv::ToValidUTF8(user.Name));
  for (const data::KXCSNCard& card : user.CardData) {
    *out.add_cards() = ConvertFromKXCard(card);
  }
  for (const data::KXFingerprint& finger : user.FingerData) {
    *out.add_fingers() = ConvertFromKXFinger(finger);
  }
  // ToFaceData builds the API faces from the plain and extended face lists together.
  for (auto& face : face::impl::ToFaceData(user.FaceData, user.FaceExData)) {
    *out.add_faces() = std::move(face);
  }
  out.mutable_accessgroupids()->Add(user.AccessGroupID.begin(), user.AccessGroupID.end());
  // The job record is copied into an optional for ConvertToJobCodes, which returns no codes when
  // it is absent and at most kMaxJobCodes otherwise.
  const std::optional<data::KXJob> job =
      user.JobData ? std::optional<data::KXJob>(*user.JobData) : std::nullopt;
  for (auto& code : tna::impl::ConvertToJobCodes(job)) {
    *out.add_jobcodes() = std::move(code);
  }
  // Every stored PIN byte is returned, so a PIN padded to kPINSize on the way in comes back at
  // that length.
  out.set_pin(std::string(user.PIN.begin(), user.PIN.end()));
  if (user.Photo) {
    // The device's claimed Size is capped at kPhotoSize before bytes are taken from Data.
    const size_t n = std::min<size_t>(user.Photo->Size, data::kPhotoSize);
    out.set_photo(std::string(user.Photo->Data.begin(), user.Photo->Data.begin() + n));
  }
  return out;
}

data::KXCSNCard ConvertToKXCard(const ruvo::card::CSNCardData& card) {
  data::KXCSNCard c;
  // The API card type keeps only its low 8 bits before it becomes the device CardType.
  c.Type = static_cast<proto::command::card::data::CardType>(static_cast<uint8_t>(card.type()));
  // Size is the API value narrowed to 8 bits; it does not depend on how many bytes CopyInto takes.
  c.Size = static_cast<uint8_t>(card.size());
  CopyInto(c.Data, card.data());
  return c;
}

ruvo::card::CSNCardData ConvertFromKXCard(const data::KXCSNCard& card) {
  ruvo::card::CSNCardData c;
  c.set_type(static_cast<ruvo::card::Type>(card.Type));
  c.set_size(card.Size);
  // All bytes of Data come back, whatever Size says.
  c.set_data(Whole(card.Data));
  return c;
}

data::KXFingerprint ConvertToKXFinger(const ruvo::finger::FingerData& finger) {
  data::KXFingerprint f;
  f.Index = static_cast<uint8_t>(finger.index());
  f.Flag = static_cast<uint8_t>(finger.flag());
  // At most kFingerTemplates templates are copied, each cut to its slot's width; extra templates
  // are dropped.
  for (int i = 0; i < kFingerTemplates && i < finger.templates_size(); ++i) {
    CopyInto(f.Data[i], finger.templates(i));
  }
  return f;
}

ruvo::finger::FingerData ConvertFromKXFinger(const data::KXFingerprint& finger) {
  ruvo::finger::FingerData f;
  f.set_index(finger.Index);
  f.set_flag(finger.Flag);
  // Every template slot is returned at full width, so a short template comes back as long as its
  // slot.
  for (const auto& t : finger.Data) {
    f.add_templates(Whole(t));
  }
  return f;
}

}  // namespace gateway::service::user::impl

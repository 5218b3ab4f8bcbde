// API users to device user records and back, and the user check.

#include "gateway/service/user/impl/convert.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace gateway::service::user::impl {
namespace user_convert_test {

// Builds a user with only a header id; every validation case starts from "u1".
api::UserInfo WithHdr(const std::string& id) {
  api::UserInfo u;
  u.mutable_hdr()->set_id(id);
  return u;
}

// Adds one finger with the given number of 384-byte templates; the default of 2 meets the minimum
// the check requires.
void AddFinger(api::UserInfo& u, int templates = 2) {
  auto* f = u.add_fingers();
  for (int i = 0; i < templates; ++i) {
    f->add_templates(std::string(384, 'f'));
  }
}

// error holds the exact ValidateUser message, or an empty string when the user must pass.
struct ValidationCase {
  const char* name;
  std::function<void(api::UserInfo&)> edit;
  const char* error;  // empty: passes
};

TEST(ValidateUserTest, RefusesWithTheTextOfTheFirstFailure) {
  // The cases sit just at and just past each limit: 10 fingers, 8 cards, 5 faces, 16 access
  // groups, 16 job codes, a 16384-byte photo, at least 2 templates per finger and at most 30 face
  // templates.
  const ValidationCase cases[] = {
      {"valid", [](api::UserInfo&) {}, ""},
      {"no header", [](api::UserInfo& u) { u.clear_hdr(); }, "User header should not be null"},
      {"finger count differs",
       [](api::UserInfo& u) {
         // NumOfFinger 2 against one finger fails. The message gives the stated count, then the
         // actual count and each finger's template sizes.
         u.mutable_hdr()->set_numoffinger(2);
         AddFinger(u);
       },
       "Invalid finger data u1: 2 {count:1 templates:[[384 384]]}"},
      {"finger count without fingers", [](api::UserInfo& u) { u.mutable_hdr()->set_numoffinger(2); },
       "Invalid finger data u1: 2 {count:0 templates:[]}"},
      {"fingers kept",
       [](api::UserInfo& u) {
         u.mutable_hdr()->set_numoffinger(2);
         // KEEP_USER_FINGER in the update mask lets a finger count with no fingers pass.
         u.mutable_hdr()->set_updatemask(api::KEEP_USER_FINGER);
       },
       ""},
      {"ten fingers pass",
       [](api::UserInfo& u) {
         u.mutable_hdr()->set_numoffinger(10);
         for (int i = 0; i < 10; ++i) AddFinger(u);
       },
       ""},
      {"eleven fingers",
       [](api::UserInfo& u) {
         u.mutable_hdr()->set_numoffinger(11);
         for (int i = 0; i < 11; ++i) AddFinger(u);
       },
       "Too many fingers u1: 11 > 10"},
      {"card count differs",
       [](api::UserInfo& u) {
         // A NumOfCard of -1, two cases on, passes with no cards at all.
         u.mutable_hdr()->set_numofcard(2);
         u.add_cards();
       },
       "Invalid card data u1: 2"},
      {"negative card count skips", [](api::UserInfo& u) { u.mutable_hdr()->set_numofcard(-1); }, ""},
      {"eight cards pass",
       [](api::UserInfo& u) {
         u.mutable_hdr()->set_numofcard(8);
         for (int i = 0; i < 8; ++i) u.add_cards();
       },
       ""},
      {"nine cards",
       [](api::UserInfo& u) {
         u.mutable_hdr()->set_numofcard(9);
         for (int i = 0; i < 9; ++i) u.add_cards();
       },
       "Too many cards u1: 9 > 8"},
      {"cards kept",
       [](api::UserInfo& u) {
         u.mutable_hdr()->set_numofcard(9);
         u.mutable_hdr()->set_updatemask(api::KEEP_USER_CARD);
       },
       ""},
      {"face count counts both kinds",
       [](api::UserInfo& u) {
         u.mutable_hdr()->set_numofface(1);
         // A face flagged 0x100 and a plain face both count, so two faces against NumOfFace 1
         // fail.
         u.add_faces()->set_flag(0x100);
         u.add_faces();
       },
       "Invalid face data u1: 1"},
      {"six faces",
       [](api::UserInfo& u) {
         u.mutable_hdr()->set_numofface(6);
         for (int i = 0; i < 6; ++i) u.add_faces();
       },
       "Too many faces u1: 6 > 5"},
      {"faces kept",
       [](api::UserInfo& u) {
         u.mutable_hdr()->set_numofface(6);
         // KEEP_ALL lets a face count of 6 pass with no faces given.
         u.mutable_hdr()->set_updatemask(api::KEEP_ALL);
       },
       ""},
      {"sixteen access groups pass",
       [](api::UserInfo& u) {
         for (int i = 0; i < 16; ++i) u.add_accessgroupids(i);
       },
       ""},
      {"seventeen access groups",
       [](api::UserInfo& u) {
         for (int i = 0; i < 17; ++i) u.add_accessgroupids(i);
       },
       "Too many access groups u1: 17 > 16"},
      {"seventeen job codes",
       [](api::UserInfo& u) {
         for (int i = 0; i < 17; ++i) u.add_jobcodes();
       },
       "Too many job codes u1: 17 > 16"},
      {"photo of the record size passes", [](api::UserInfo& u) { u.set_photo(std::string(16384, 'p')); }, ""},
      {"photo over the record", [](api::UserInfo& u) { u.set_photo(std::string(16385, 'p')); },
       "Too large photo u1: 16385 > 16384"},
      {"finger with one template",
       [](api::UserInfo& u) {
         // The count matches here, so the failure comes from the single template.
         u.mutable_hdr()->set_numoffinger(1);
         AddFinger(u, 1);
       },
       "Too few finger templates u1: 1 < 2"},
      {"face beyond its record",
       [](api::UserInfo& u) {
         // NumOfFace stays 0 and the error reported is the template limit; this message carries no
         // user id.
         auto* f = u.add_faces();
         for (int i = 0; i < 31; ++i) f->add_templates("t");
       },
       "Too many face templates: 31 > 30"},
  };
  for (const ValidationCase& c : cases) {
    api::UserInfo u = WithHdr("u1");
    c.edit(u);
    absl::Status s = ValidateUser(u);
    // An empty expected text requires an OK status; otherwise the code must be kInvalidArgument
    // and the text must match exactly.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(s.ok()) << c.name << ": " << s;
    } else {
      EXPECT_EQ(s.code(), absl::StatusCode::kInvalidArgument) << c.name;
      EXPECT_EQ(s.message(), c.error) << c.name;
    }
  }
}

TEST(ConvertUserTest, SettingDefaultsAndZeroModes) {
  // With no setting, the three auth modes default to 0xFF and all four extended modes to 0xFF,
  // while the times and security level stay 0.
  KXUserSettings none = ConvertToKXUserSetting(nullptr);
  EXPECT_EQ(none.setting, (data::KXUserSetting{0, 0, 0xFF, 0xFF, 0xFF, 0}));
  EXPECT_EQ(none.setting_ex, (data::KXUserSettingEx{0xFF, 0xFF, 0xFF, 0xFF}));

  api::UserSetting zero;
  // A present but all-zero setting writes zeros into the basic record, yet the extended modes
  // still come out as 0xFF.
  KXUserSettings z = ConvertToKXUserSetting(&zero);
  EXPECT_EQ(z.setting, (data::KXUserSetting{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(z.setting_ex, (data::KXUserSettingEx{0xFF, 0xFF, 0xFF, 0xFF}));

  api::UserSetting s;
  s.set_starttime(10);
  s.set_endtime(20);
  // 300 does not fit in a byte; 300 - 256 = 44 is what lands in the record.
  s.set_biometricauthmode(300);
  s.set_cardauthmode(2);
  s.set_idauthmode(3);
  s.set_securitylevel(api::SECURITY_LEVEL_HIGH);
  s.set_faceauthextmode(11);
  s.set_idauthextmode(14);
  KXUserSettings got = ConvertToKXUserSetting(&s);
  EXPECT_EQ(got.setting, (data::KXUserSetting{10, 20, 44, 2, 3, 4}));
  // Only the face and ID extended modes come from the request; the two middle fields keep 0xFF.
  EXPECT_EQ(got.setting_ex, (data::KXUserSettingEx{11, 0xFF, 0xFF, 14}));
}

TEST(ConvertUserTest, UserFieldsReachTheirDeviceFields) {
  // The id is 41 characters with a leading space. The record keeps the first 32, without trimming
  // the space.
  api::UserInfo u = WithHdr(" " + std::string(40, 'i'));
  u.mutable_hdr()->set_numofcard(1);
  u.mutable_hdr()->set_numoffinger(1);
  u.mutable_hdr()->set_numofface(2);
  u.mutable_hdr()->set_authgroupid(77);
  // 0x1FF comes out as 0xFF in InfoMask, keeping only the low eight bits.
  u.mutable_hdr()->set_updatemask(0x1FF);
  u.set_name("Name");
  u.set_pin("123");
  u.set_photo("jpg");
  auto* card = u.add_cards();
  card->set_type(ruvo::card::CARD_TYPE_CSN);
  card->set_size(4);
  card->set_data(std::string(40, 'c'));
  AddFinger(u);
  u.mutable_fingers(0)->set_index(3);
  u.mutable_fingers(0)->add_templates("third ignored");
  // The flagged face goes to FaceExData and the plain face to FaceData, one each, while
  // Hdr.NumOfFace keeps the header's 2.
  u.add_faces()->set_flag(0x100);
  u.add_faces()->set_index(1);
  u.add_accessgroupids(5);
  u.add_jobcodes()->set_code(9);

  data::KXUserInfo r = ConvertToKXInfo(u);
  EXPECT_EQ(r.Hdr.UserID, " " + std::string(31, 'i'));
  EXPECT_EQ(r.Hdr.AuthGroupID, 77u);
  EXPECT_EQ(r.Hdr.InfoMask, 0xFF);
  EXPECT_EQ(r.Hdr.NumOfFace, 2);
  // The PIN is a 32-byte field, zero after "123".
  EXPECT_EQ(r.PIN.size(), 32u);
  EXPECT_EQ(r.PIN[2], '3');
  EXPECT_EQ(r.PIN[3], 0);
  ASSERT_TRUE(r.Photo);
  EXPECT_EQ(r.Photo->Size, 3u);
  ASSERT_EQ(r.CardData.size(), 1u);
  EXPECT_EQ(r.CardData[0].Size, 4);
  // The 40-byte card data is cut to 32 bytes, so index 31 still holds 'c'.
  EXPECT_EQ(r.CardData[0].Data[31], 'c');
  ASSERT_EQ(r.FingerData.size(), 1u);
  EXPECT_EQ(r.FingerData[0].Index, 3);
  EXPECT_EQ(r.FaceData.size(), 1u);
  EXPECT_EQ(r.FaceExData.size(), 1u);
  EXPECT_EQ(r.AccessGroupID, (std::vector<uint32_t>{5}));
  ASSERT_TRUE(r.JobData);
  EXPECT_EQ(r.JobData->NumOfJobs, 1);
  ASSERT_TRUE(r.SettingEx);

  data::KXUserInfo plain = r;
  // FitFaceForm(false) keeps only the plain faces, drops SettingEx and sets NumOfFace to what
  // remains: 1.
  FitFaceForm(plain, false);
  EXPECT_EQ(plain.Hdr.NumOfFace, 1);
  EXPECT_FALSE(plain.SettingEx);
  EXPECT_TRUE(plain.FaceExData.empty());
  EXPECT_EQ(plain.FaceData.size(), 1u);
  data::KXUserInfo ex = r;
  // FitFaceForm(true) keeps SettingEx and also ends with NumOfFace 1.
  FitFaceForm(ex, true);
  EXPECT_EQ(ex.Hdr.NumOfFace, 1);
  EXPECT_TRUE(ex.SettingEx);
  EXPECT_EQ(ex.FaceData.size(), 1u);

  // A header-only user round-trips with an empty PIN, photo and job code list.
  api::UserInfo none = ConvertFromKXInfo(ConvertToKXInfo(WithHdr("n")));
  EXPECT_TRUE(none.pin().empty());
  EXPECT_TRUE(none.photo().empty());
  EXPECT_EQ(none.jobcodes_size(), 0);
}

TEST(ConvertUserTest, DeviceRecordsComeBackWhole) {
  data::KXUserInfo r;
  // 0xFF is not valid UTF-8 and comes back as U+FFFD (EF BF BD). The name's trailing 0xC3, an
  // unfinished two-byte character, is dropped instead.
  r.Hdr.UserID = "dev\xff";
  r.Hdr.NumOfCard = 1;
  r.Hdr.InfoMask = 0x20;
  r.Name = "caf\xc3";
  r.CardData.resize(1);
  r.CardData[0].Size = 4;
  r.CardData[0].Data.fill('d');
  r.FingerData.resize(1);
  r.FaceExData.resize(1);
  r.FaceExData[0].FaceIndex = 2;
  r.FaceData.resize(1);
  r.FaceData[0].FaceIndex = 1;
  // 20000 exceeds the 16384-byte photo record, so the photo read back is 16384 bytes.
  r.Photo.emplace().Size = 20000;
  r.AccessGroupID = {3};
  r.PIN = {1, 2};

  api::UserInfo u = ConvertFromKXInfo(r);
  EXPECT_EQ(u.hdr().id(), "dev\xef\xbf\xbd");
  EXPECT_EQ(u.hdr().updatemask(), 0x20u);
  EXPECT_EQ(u.name(), "caf");
  ASSERT_EQ(u.cards_size(), 1);
  EXPECT_EQ(u.cards(0).size(), 4);
  EXPECT_EQ(u.cards(0).data(), std::string(32, 'd'));
  ASSERT_EQ(u.fingers_size(), 1);
  // Each finger comes back with two 384-byte templates.
  EXPECT_EQ(u.fingers(0).templates_size(), 2);
  EXPECT_EQ(u.fingers(0).templates(1).size(), 384u);
  ASSERT_EQ(u.faces_size(), 2);
  // FaceData entries come before FaceExData entries, so index 1 precedes index 2.
  EXPECT_EQ(u.faces(0).index(), 1);
  EXPECT_EQ(u.faces(1).index(), 2);
  EXPECT_EQ(u.photo().size(), 16384u);
  EXPECT_EQ(u.pin(), std::string("\x01\x02"));
  // With no setting in the record, the extended modes read as 255 and the biometric mode as 0.
  EXPECT_EQ(u.setting().faceauthextmode(), 255u);
  EXPECT_EQ(u.setting().idauthextmode(), 255u);
  EXPECT_EQ(u.setting().biometricauthmode(), 0u);
}

}  // namespace user_convert_test
}  // namespace gateway::service::user::impl

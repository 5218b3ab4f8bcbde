// Authentication conversions: both records as the device holds them, the
// mode ranges, narrow fields and operators.

#include "gateway/service/auth/impl/auth_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/conv/record.h"

namespace gateway::service::auth::impl {
namespace auth_convert_test {

// Casts the raw int straight to the enum, so tests can pass mode numbers it has no name for, such
// as 60, 128, 254, 255 or -1, and see how each converter treats them.
void AddSchedule(api::AuthConfig& c, int mode, uint32_t id) {
  auto* s = c.add_authschedules();
  s->set_mode(static_cast<api::AuthMode>(mode));
  s->set_scheduleid(id);
}

// Pins the byte offsets ToBytes gives each record. In the 444-byte legacy record, UseGlobalAPB is
// at 44, UsePrivateAuth at 76, NumOperators at 82 and the first operator at 84: a 32-byte UserID,
// then its Level at 116. In the 1144-byte extended record, the same flags sit at 512 and 520 and
// the first operator's Level at 528 + 32 = 560.
TEST(AuthRecordTest, RecordsHaveTheirWireLayout) {
  data::KXAuthConfig legacy;
  legacy.APB.UseGlobalAPB = 1;
  legacy.Options.UsePrivateAuth = 1;
  legacy.Options.NumOperators = 1;
  legacy.Options.Operators[0] = {.UserID = "u", .Level = 3};
  std::vector<uint8_t> b = util::conv::ToBytes(legacy);
  ASSERT_EQ(b.size(), 444u);
  EXPECT_EQ(b[44], 1);
  EXPECT_EQ(b[76], 1);
  EXPECT_EQ(b[82], 1);
  EXPECT_EQ(b[84], 'u');
  EXPECT_EQ(b[84 + 32], 3);

  data::KXAuthConfigEx ex;
  ex.APB.UseGlobalAPB = 1;
  ex.Options.UsePrivateAuth = 1;
  ex.Options.Operators[0].Level = 2;
  b = util::conv::ToBytes(ex);
  ASSERT_EQ(b.size(), 1144u);
  EXPECT_EQ(b[512], 1);
  EXPECT_EQ(b[520], 1);
  EXPECT_EQ(b[528 + 32], 2);
}

// The legacy record keeps a slot for each mode 0 to 10, the extended one indexes ExtAuthSchedules
// by the mode itself but fills only 11 to 127. So mode 10 reaches only the legacy record, 11 only
// the extended one, and 128, 254, 255 and -1 reach neither. Two schedules for mode 2 (ids 1 and 7)
// leave the later one.
TEST(AuthConvertTest, EachRecordKeepsOnlyTheModesOfItsRange) {
  api::AuthConfig c;
  for (auto [mode, id] : std::vector<std::pair<int, uint32_t>>{
           {2, 1}, {11, 2}, {255, 9}, {254, 9}, {-1, 9}, {128, 9}, {10, 4}, {127, 5}, {60, 6}, {2, 7}}) {
    AddSchedule(c, mode, id);
  }
  data::KXAuthConfig legacy = ConvertToKXAuthConfig(c);
  std::array<uint32_t, 11> want{};
  want[2] = 7;  // the later schedule of mode 2
  want[10] = 4;
  EXPECT_EQ(legacy.AuthSchedules, want);

  data::KXAuthConfigEx ex = ConvertToKXAuthConfigEx(c);
  std::array<uint32_t, 128> want_ex{};
  want_ex[11] = 2;
  want_ex[60] = 6;  // a number without a name inside 11-127
  want_ex[127] = 5;
  EXPECT_EQ(ex.ExtAuthSchedules, want_ex);
}

// One-byte fields keep the low byte: a match time-out of 300 is stored as 300 - 256 = 44, and an
// operator level of 258 as 2. A 40-character UserID is cut to its 32-byte field. Spaces around an
// ID are trimmed. Each operator takes 36 bytes, so the second starts at 84 + 36 = 120.
TEST(AuthConvertTest, NarrowFieldsAndOperatorsAreCutOnWrite) {
  api::AuthConfig c;
  c.set_matchtimeout(300);
  c.set_useservermatching(true);
  auto* long_id = c.add_operators();
  long_id->set_userid(std::string(40, 'x'));
  long_id->set_level(static_cast<api::OperatorLevel>(258));
  c.add_operators()->set_userid("  padded  ");
  data::KXAuthConfig legacy = ConvertToKXAuthConfig(c);
  std::vector<uint8_t> b = util::conv::ToBytes(legacy);
  EXPECT_EQ(b[80], 44);
  EXPECT_EQ(b[78], 1);
  EXPECT_EQ(b[82], 2);
  EXPECT_EQ(std::string(b.begin() + 84, b.begin() + 116), std::string(32, 'x'));
  EXPECT_EQ(b[116], 2) << "level 258";
  EXPECT_EQ(std::string(b.begin() + 120, b.begin() + 126), "padded");
  EXPECT_EQ(b[126], 0);

  // Reading back returns the cut values rather than what was written: 44 where 300 went in.
  auto back = util::conv::FromBytes<data::KXAuthConfig>(b);
  ASSERT_TRUE(back.ok());
  api::AuthConfig read = ConvertFromKXAuthConfig(*back);
  EXPECT_EQ(read.matchtimeout(), 44u);
  EXPECT_EQ(read.operators(1).userid(), "padded");
}

// Schedules come back in slot order (1 before 7, whatever order they were set in), and only from
// non-zero slots. A flag byte reads true only when it is 1. NumOperators is capped at 10 when
// read. A byte that is not valid UTF-8 (0xFF) becomes U+FFFD, encoded EF BF BD.
TEST(AuthConvertTest, ReadingReportsNonZeroSlotsFlagsOfOneAndAtMostTenOperators) {
  data::KXAuthConfig legacy;
  legacy.AuthSchedules[7] = 3;
  legacy.AuthSchedules[1] = 2;
  legacy.APB.UseGroupMatching = 2;
  legacy.APB.UseGlobalAPB = 1;
  legacy.Options.NumOperators = 12;
  for (auto& op : legacy.Options.Operators) {
    op.UserID = "id\xFF";
  }
  api::AuthConfig c = ConvertFromKXAuthConfig(legacy);
  ASSERT_EQ(c.authschedules_size(), 2);
  EXPECT_EQ(c.authschedules(0).mode(), 1);
  EXPECT_EQ(c.authschedules(1).mode(), 7);
  EXPECT_FALSE(c.usegroupmatching()) << "a flag byte 2";
  EXPECT_TRUE(c.useglobalapb());
  ASSERT_EQ(c.operators_size(), 10) << "NumOperators 12";
  EXPECT_EQ(c.operators(0).userid(), "id\xEF\xBF\xBD");
}

// A schedule id of 0 is the same as an empty slot, so it vanishes on a round trip through either
// record.
TEST(AuthConvertTest, ScheduleIDZeroIsNotReported) {
  api::AuthConfig c;
  AddSchedule(c, 3, 0);
  AddSchedule(c, 12, 0);
  EXPECT_EQ(ConvertFromKXAuthConfig(ConvertToKXAuthConfig(c)).authschedules_size(), 0);
  EXPECT_EQ(ConvertFromKXAuthConfigEx(ConvertToKXAuthConfigEx(c)).authschedules_size(), 0);
}

// ValidateAuthConfig allows ten operators; the eleventh is refused, and the message gives the
// count and the limit.
TEST(AuthConvertTest, TenOperatorsPassElevenAreRefused) {
  api::AuthConfig c;
  for (int i = 0; i < 10; ++i) {
    c.add_operators();
  }
  EXPECT_TRUE(ValidateAuthConfig(c).ok());
  c.add_operators();
  EXPECT_EQ(ValidateAuthConfig(c).message(), "Too many operators: 11 > 10");
}

}  // namespace auth_convert_test
}  // namespace gateway::service::auth::impl

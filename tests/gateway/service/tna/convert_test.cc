// T&A block and job-code conversions: the records as the device holds them.

#include "gateway/service/tna/impl/convert.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "util/conv/record.h"

namespace gateway::service::tna::impl {
namespace tna_convert_test {

// The record is 900 bytes. Mode, key and required are bytes 0-2, and TNASchedule[1] sits at bytes
// 8-11 little-endian, so 0x01020304 puts 0x04 first. TNALabel[3] starts at byte 228, with a zero
// after its five characters.
TEST(TNARecordTest, RecordsHaveTheirWireLayout) {
  data::KXTNAConfig c;
  c.TNAInfo.TNAMode = 1;
  c.TNAInfo.TNAKey = 2;
  c.TNAInfo.TNARequired = 1;
  c.TNAInfo.TNASchedule[1] = 0x01020304;
  c.TNAExtInfo.TNALabel[3] = "label";
  std::vector<uint8_t> b = util::conv::ToBytes(c);
  ASSERT_EQ(b.size(), 900u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[8], 0x04);
  EXPECT_EQ(b[11], 0x01);
  EXPECT_EQ(std::string(b.begin() + 228, b.begin() + 233), "label");
  EXPECT_EQ(b[233], 0);
  // FromBytes must restore exactly the fields that were set, so the round trip compares equal.
  auto back = util::conv::FromBytes<data::KXTNAConfig>(b);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, c);

  data::KXJob job;
  job.NumOfJobs = 1;
  job.Jobs[1].Code = 0x0A0B0C0D;
  b = util::conv::ToBytes(job);
  // 836 bytes is 4 bytes of NumOfJobs plus 16 jobs of 52 bytes. Jobs[1] therefore starts at byte
  // 56, with its code little-endian.
  ASSERT_EQ(b.size(), 836u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[4 + 52], 0x0D);
}

api::JobCode Code(uint32_t code, const std::string& label) {
  api::JobCode j;
  j.set_code(code);
  j.set_label(label);
  return j;
}

TEST(JobCodeTest, RecordToJobCodes) {
  data::KXJob two;
  two.NumOfJobs = 2;
  two.Jobs[0] = {.Code = 1, .Label = "one"};
  // \xC3 opens a two-byte UTF-8 character that the label ends before; the conversion drops it,
  // leaving "tw".
  two.Jobs[1] = {.Code = 2, .Label = "tw\xC3"};  // cut inside a character
  two.Jobs[2] = {.Code = 3, .Label = "behind the count"};
  data::KXJob forty = two;
  forty.NumOfJobs = 40;
  struct Case {
    const char* name;
    std::optional<data::KXJob> record;
    size_t count;
  };
  // Without a record nothing is returned. NumOfJobs 2 yields only two codes even though a third
  // job is filled, and 40 is limited to the 16 jobs the record holds.
  for (const Case& c : {Case{"no record", std::nullopt, 0}, Case{"NumOfJobs 2 with more data", two, 2},
                        Case{"NumOfJobs 40", forty, 16}}) {
    std::vector<api::JobCode> out = ConvertToJobCodes(c.record);
    ASSERT_EQ(out.size(), c.count) << c.name;
    if (c.count > 0) {
      EXPECT_EQ(out[0].code(), 1u) << c.name;
      EXPECT_EQ(out[0].label(), "one") << c.name;
      EXPECT_EQ(out[1].label(), "tw") << c.name;
    }
  }
}

TEST(JobCodeTest, JobCodesToRecord) {
  google::protobuf::RepeatedPtrField<api::JobCode> none;
  std::vector<uint8_t> b = util::conv::ToBytes(ConvertToKXJobData(none));
  // An empty list gives an all-zero 836-byte record, including a NumOfJobs of 0.
  EXPECT_EQ(b, std::vector<uint8_t>(836, 0)) << "an empty list";

  google::protobuf::RepeatedPtrField<api::JobCode> blanks;
  *blanks.Add() = Code(7, "   ");
  data::KXJob job = ConvertToKXJobData(blanks);
  b = util::conv::ToBytes(job);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[4], 7);
  // A label of only blanks is written as 48 zero bytes (job 0's label spans bytes 8-55) and reads
  // back as an empty string.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 56), std::vector<uint8_t>(48, 0)) << "a label of blanks";
  auto back = util::conv::FromBytes<data::KXJob>(b);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(ConvertToJobCodes(*back)[0].label(), "");

  google::protobuf::RepeatedPtrField<api::JobCode> many;
  for (uint32_t i = 0; i < 20; ++i) {
    *many.Add() = Code(i, "j");
  }
  job = ConvertToKXJobData(many);
  // Twenty codes are cut to the first 16, so the last one kept is code 15.
  EXPECT_EQ(job.NumOfJobs, 16);
  EXPECT_EQ(job.Jobs[15].Code, 15u);
}

}  // namespace tna_convert_test
}  // namespace gateway::service::tna::impl

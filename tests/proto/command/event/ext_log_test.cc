// Decoding of extended log replies and of plain log replies.

#include <gtest/gtest.h>

#include "proto/command/event/event.h"
#include "support/event/event_bytes.h"

namespace proto::command::event {
namespace event_ext_log_test {

using eventtest::Bytes;
using eventtest::ExtRecord;
using eventtest::Join;

// Every record in the reply is walked, but only those with an image part are kept. parsed counts
// both records, last_id is the last record walked (8), and the kept one carries its info fields,
// image bytes and user ID.
TEST(ExtLogTest, ImageRecordsAreSelectedAndOthersCounted) {
  Bytes jpg = {0xFF, 0xD8, 0xFF, 0xD9};
  Bytes reply = Join({ExtRecord(7).Info(100, 3, 0x1000).User("alice").Part(data::kExtPartImage, jpg).Build(),
                      ExtRecord(8).Info(101, 3, 0x1300).User("bob").Build()});
  auto page = ParseImageLog(reply);
  ASSERT_TRUE(page.ok()) << page.status();
  EXPECT_EQ(page->parsed, 2);
  EXPECT_EQ(page->last_id, 8u);
  ASSERT_EQ(page->records.size(), 1u);
  EXPECT_EQ(page->records[0].ID, 7u);
  EXPECT_EQ(page->records[0].Timestamp, 100u);
  EXPECT_EQ(page->records[0].DeviceID, 3u);
  EXPECT_EQ(page->records[0].Code, 0x1000);
  EXPECT_EQ(page->records[0].Image, jpg);
  EXPECT_EQ(page->records[0].UserID[0], 'a');
}

// Each reader keeps records by its own part. TNA drops the record with key 0, job code keeps a job
// code of 0, and temperature keeps record 3 even though it has no Info. parsed still counts all
// three.
TEST(ExtLogTest, EachReaderSelectsByItsOwnPart) {
  Bytes reply = Join({ExtRecord(1).Info(1, 1, 0x1000).Key(0).Build(),
                      ExtRecord(2).Info(1, 1, 0x1000).Key(3).U32Part(data::kExtPartJobCode, 0).Build(),
                      ExtRecord(3).U32Part(data::kExtPartTemperature, 365).Build()});
  auto tna = ParseTNALog(reply);
  ASSERT_TRUE(tna.ok()) << tna.status();
  ASSERT_EQ(tna->records.size(), 1u);
  EXPECT_EQ(tna->records[0].TNAKey, 3);
  auto jobs = ParseJobCodeLog(reply);
  ASSERT_TRUE(jobs.ok());
  ASSERT_EQ(jobs->records.size(), 1u) << "a job code of 0 is kept";
  EXPECT_EQ(jobs->records[0].ID, 2u);
  auto temps = ParseTemperatureLog(reply);
  ASSERT_TRUE(temps.ok());
  ASSERT_EQ(temps->records.size(), 1u);
  EXPECT_EQ(temps->records[0].Temperature, 365u);
  EXPECT_EQ(temps->parsed, 3);
}

// The unknown part 0x4000 is passed over using its stated size of 5, so the temperature part after
// it is still found.
TEST(ExtLogTest, UnknownPartIsSkippedWithItsSize) {
  Bytes reply = ExtRecord(1).Part(0x4000, Bytes(5, 0xAA)).U32Part(data::kExtPartTemperature, 9).Build();
  auto page = ParseTemperatureLog(reply);
  ASSERT_TRUE(page.ok()) << page.status();
  ASSERT_EQ(page->records.size(), 1u);
  EXPECT_EQ(page->records[0].Temperature, 9u);
}

// Messages carry the reader's prefix and name the stage that failed. Five zero bytes are too short
// for the header. A cut-off user ID or image names that field. A sub header missing entirely
// reports EOF, while a partial one of four bytes reports unexpected EOF.
TEST(ExtLogTest, FailuresNameTheirPlace) {
  struct Case {
    Bytes reply;
    const char* text;
  };
  Bytes user_cut = ExtRecord(1).User("x").Build();
  // Removing the last 10 bytes leaves the user ID part shorter than its stated size.
  user_cut.resize(user_cut.size() - 10);
  Bytes image_cut = ExtRecord(1).Part(data::kExtPartImage, Bytes(100, 1)).Build();
  image_cut.resize(image_cut.size() - 1);
  const Case cases[] = {
      {Bytes(5, 0), "Cannot convert the image event: Cannot unmarshall KXEventExtHeader: unexpected EOF"},
      {ExtRecord(1).Build(20), "Cannot convert the image event: Cannot unmarshall the sub header: EOF"},
      {user_cut, "Cannot convert the image event: Cannot read user ID"},
      {image_cut, "Cannot convert the image event: Cannot read image"},
      {Join({ExtRecord(1).Build(20), Bytes{0, 0, 0, 0}}),
       "Cannot convert the image event: Cannot unmarshall the sub header: unexpected EOF"},
  };
  for (const Case& c : cases) {
    auto page = ParseImageLog(c.reply);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.status().message(), c.text);
  }
}

TEST(ExtLogTest, HugePartSizesNeverReadPastTheReply) {
  // A part claiming 4 GiB is skipped to the end, and the head's size counted
  // in 64 bits ends the record instead of wrapping around.
  Bytes reply = ExtRecord(1).Part(0x4000, Bytes(3, 0)).Build(0xFFFFFFFF);
  // In this record, bytes 16–19 are the part's size field, written little-endian.
  reply[16] = 0xFC;  // the part's Size: 0xFFFFFFFC, which with its header passes 2^32
  reply[17] = 0xFF;
  reply[18] = 0xFF;
  reply[19] = 0xFF;
  auto page = ParseTNALog(reply);
  ASSERT_TRUE(page.ok()) << page.status();
  // The record counts as parsed but has no key part, so no TNA record is produced.
  EXPECT_EQ(page->parsed, 1);
  EXPECT_TRUE(page->records.empty());
}

// Only whole records are returned. A max of 0 means no limit, and a max larger than the record
// count returns all 15.
TEST(LogReplyTest, WholeRecordsUpToMax) {
  Bytes reply = eventtest::Records(1, 15);
  EXPECT_EQ(ParseLog(reply, 0).size(), 15u);
  EXPECT_EQ(ParseLog(reply, 10).size(), 10u);
  EXPECT_EQ(ParseLog(reply, 0x80000000u).size(), 15u);
  // 47 is one byte short of a 48-byte record, so this tail must not produce a 16th entry.
  reply.resize(reply.size() + 47, 0);
  EXPECT_EQ(ParseLog(reply, 0).size(), 15u) << "a tail shorter than a record is ignored";
  EXPECT_EQ(ParseLog(reply, 0)[14].ID, 15u);
}

}  // namespace event_ext_log_test
}  // namespace proto::command::event

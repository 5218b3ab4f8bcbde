// The record-list layer's builders and decoder without a device: ID lists of
// every element form, records back to back, and payloads that end inside a
// record.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "proto/command/access/data/access.h"
#include "proto/command/recordlist/record_list.h"

namespace proto::command::recordlist {
namespace recordlist_record_list_test {

using Bytes = std::vector<uint8_t>;

// Copies the payload span into a vector so that gtest can compare and print it.
Bytes PayloadOf(const CommandArgs& args) { return Bytes(args.payload.span().begin(), args.payload.span().end()); }

// By default, code and param2 are 0 and param1 is the element count. Each ID is written
// little-endian, so 0x01020304 becomes 4,3,2,1.
TEST(IdListTest, U32IdsBackToBackWithTheirCount) {
  const std::vector<uint32_t> ids = {7, 9, 0x01020304};
  CommandArgs args = IdListArgs<uint32_t>(ids);
  EXPECT_EQ(args.code, 0);
  EXPECT_EQ(args.param1, 3u);
  EXPECT_EQ(args.param2, 0u);
  EXPECT_EQ(PayloadOf(args), (Bytes{7, 0, 0, 0, 9, 0, 0, 0, 4, 3, 2, 1}));

  // An empty list gives count 0 and an empty payload.
  args = IdListArgs<uint32_t>({});
  EXPECT_EQ(args.param1, 0u);
  EXPECT_TRUE(args.payload.empty());
}

TEST(IdListTest, OtherElementFormsAndHeaderFields) {
  // u16 floor indexes with Param1 = the lift ID.
  const std::vector<uint16_t> floors = {258, 3};
  // The header fields given override the defaults, so param1 is 77 and not the count 2. Floor 258
  // is written as 2,1.
  CommandArgs args = IdListArgs<uint16_t>(floors, {.code = 2, .param1 = 77, .param2 = 5});
  EXPECT_EQ(args.code, 2);
  EXPECT_EQ(args.param1, 77u);
  EXPECT_EQ(args.param2, 5u);
  EXPECT_EQ(PayloadOf(args), (Bytes{2, 1, 3, 0}));

  // 32-byte text IDs.
  std::array<uint8_t, 32> a{}, b{};
  a[0] = 'a';
  b[31] = 'b';
  const std::vector<std::array<uint8_t, 32>> texts = {a, b};
  // Fixed 32-byte IDs are copied byte for byte: 2 IDs give 64 bytes, with 'b' in the last byte.
  args = IdListArgs<std::array<uint8_t, 32>>(texts);
  EXPECT_EQ(args.param1, 2u);
  Bytes want(64, 0);
  want[0] = 'a';
  want[63] = 'b';
  EXPECT_EQ(PayloadOf(args), want);
}

// Three door schedules encode to 24 bytes, 8 each. Cuts at 1, 7 and 23 bytes all fail whole. Even
// 23 bytes, which hold two full records, return an error and no partial list.
TEST(RecordCodecTest, RecordsRoundTripAndShortTailsFailWhole) {
  std::vector<access::data::KXDoorSchedule> records = {{1, 2}, {3, 4}, {5, 6}};
  SharedBytes payload = EncodeRecords<access::data::KXDoorSchedule>(records);
  ASSERT_EQ(payload.size(), 24u);
  auto decoded = DecodeRecords<access::data::KXDoorSchedule>(payload.span());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, records);

  // An empty payload decodes to an empty list, not an error.
  EXPECT_TRUE(DecodeRecords<access::data::KXDoorSchedule>({})->empty());
  for (size_t cut : {1, 7, 23}) {
    auto bad = DecodeRecords<access::data::KXDoorSchedule>(payload.span().first(cut));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.status().message(), "unexpected EOF");
  }
}

}  // namespace recordlist_record_list_test
}  // namespace proto::command::recordlist

// The variable-length zone records (intrusion alarm and interlock): golden
// layouts, several zones back to back, and the failure text of a reply that
// stops in each part; the fixed-size lift lock record and its count checks.

#include <gtest/gtest.h>

#include <numeric>

#include "proto/command/zone/data/blob.h"
#include "proto/command/zone/data/interlock.h"
#include "proto/command/zone/data/intrusion.h"
#include "proto/command/zone/data/lift_lock.h"

namespace proto::command::zone::data {
namespace zone_blob_test {

template <typename T>
class ZoneRecordRoundTrip : public testing::Test {};
using ZoneRecords = testing::Types<KXIntrusionAlarmZone, KXAlarmZoneMember, KXAlarmZoneInput, KXAlarmZoneOutput,
                                   KXInterlockZone, KXZoneLiftFloors, KXLiftLockUnlockZone>;
TYPED_TEST_SUITE(ZoneRecordRoundTrip, ZoneRecords);

TYPED_TEST(ZoneRecordRoundTrip, EncodeThenDecodeIsIdentity) {
  // Every byte set, reserved runs left zero: decoding keeps every member.
  std::vector<uint8_t> bytes(util::conv::WireSize<TypeParam>());
  // Values run 1, 2, 3 and wrap after 255. Comparing the two decodes, rather than bytes, lets the
  // test pass whatever the reserved runs held in the input.
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  auto record = util::conv::FromBytes<TypeParam>(bytes);
  ASSERT_TRUE(record.ok());
  auto again = util::conv::FromBytes<TypeParam>(util::conv::ToBytes(*record));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *record);
}

// Little-endian u32 read; the top byte is widened before its 24-bit shift.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

template <typename Blob>
std::vector<uint8_t> Bytes(const std::vector<Blob>& blobs) {
  // Encodes the list into one shared buffer and copies it out so tests can index and resize the
  // bytes.
  const proto::packet::SharedBytes bytes = EncodeBlobs<Blob>(blobs);
  return std::vector<uint8_t>(bytes.span().begin(), bytes.span().end());
}

// 2 members, 1 input, 1 card of 10 data bytes, 3 doors.
KXIntrusionAlarmZoneBlob GoldenIntrusion(uint32_t zone_id) {
  KXIntrusionAlarmZoneBlob z;
  z.IntrusionAlarmZone = {.ZoneID = zone_id, .Name = "hall", .ArmDelay = 10, .AlarmDelay = 5, .Disabled = 1,
                          .NumReaders = 2, .NumInputs = 1, .NumCards = 1, .NumDoors = 3};
  z.Members = {{.DeviceID = 11, .InputType = kInputCard, .OperationType = kOperationArm},
               {.DeviceID = 12, .InputType = kInputAll, .OperationType = kOperationClearAlarm}};
  // Duration 0x0304 checks byte order: the low byte 0x04 is written first.
  z.Inputs = {{.DeviceID = 21, .Port = 2, .SwitchType = 1, .Duration = 0x0304, .OperationType = kOperationAlarm}};
  KXCSNCard card{.Type = card::data::CardType::CARD_TYPE_CSN, .Size = 10};
  // The card's first 10 of 32 data bytes run from 0xA0 to 0xA9; the rest stay zero.
  std::iota(card.Data.begin(), card.Data.begin() + 10, uint8_t{0xA0});
  z.Cards = {card};
  z.DoorIDs = {31, 32, 33};
  return z;
}

TEST(ZoneBlobTest, IntrusionZoneListsSitAtTheirOffsets) {
  const KXIntrusionAlarmZoneBlob z = GoldenIntrusion(7);
  const std::vector<uint8_t> b = Bytes<KXIntrusionAlarmZoneBlob>({z});
  // 242 = 168 head + 2 × 8 members + 12 input + 34 card + 3 × 4 doors.
  ASSERT_EQ(b.size(), 242u);
  EXPECT_EQ(BlobSize(z), 242u);
  EXPECT_EQ(U32At(b, 0), 7u);
  EXPECT_EQ(b[4], 'h');
  // ArmDelay, AlarmDelay and Disabled sit at 148 to 150, after the 4-byte ID and the name that
  // starts at 4.
  EXPECT_EQ(b[148], 10);
  EXPECT_EQ(b[149], 5);
  EXPECT_EQ(b[150], 1);
  // The six counts are two members, one input, no outputs, one card, three doors and no groups.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 152, b.begin() + 158), (std::vector<uint8_t>{2, 1, 0, 1, 3, 0}));
  // Members at 168, 8 bytes each.
  EXPECT_EQ(U32At(b, 168), 11u);
  EXPECT_EQ(b[172], kInputCard);
  EXPECT_EQ(b[173], kOperationArm);
  EXPECT_EQ(U32At(b, 176), 12u);
  EXPECT_EQ(b[180], kInputAll);
  EXPECT_EQ(b[181], kOperationClearAlarm);
  // The input at 184.
  EXPECT_EQ(U32At(b, 184), 21u);
  EXPECT_EQ(b[188], 2);
  EXPECT_EQ(b[189], 1);
  EXPECT_EQ(b[190], 0x04);
  EXPECT_EQ(b[191], 0x03);
  EXPECT_EQ(b[192], kOperationAlarm);
  // No outputs; the card at 196: type, size, 32 data bytes.
  EXPECT_EQ(b[196], 1);
  EXPECT_EQ(b[197], 10);
  EXPECT_EQ(b[198], 0xA0);
  EXPECT_EQ(b[207], 0xA9);
  // Offset 208 is past the 10 used card bytes, in the zero padding up to 32.
  EXPECT_EQ(b[208], 0);
  // Doors at 230.
  EXPECT_EQ(U32At(b, 230), 31u);
  EXPECT_EQ(U32At(b, 234), 32u);
  EXPECT_EQ(U32At(b, 238), 33u);

  // Decoding the same bytes gives back the zone unchanged.
  auto back = DecodeBlobs<KXIntrusionAlarmZoneBlob>(b);
  ASSERT_TRUE(back.ok()) << back.status();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0], z);
}

TEST(ZoneBlobTest, ZonesFollowOneAnotherUnseparated) {
  const std::vector<KXIntrusionAlarmZoneBlob> zones{GoldenIntrusion(1), GoldenIntrusion(2)};
  const std::vector<uint8_t> b = Bytes(zones);
  // 484 = 2 × 242 with no separator, so the second zone's ID sits at offset 242.
  ASSERT_EQ(b.size(), 484u);
  EXPECT_EQ(U32At(b, 242), 2u);
  auto back = DecodeBlobs<KXIntrusionAlarmZoneBlob>(b);
  ASSERT_TRUE(back.ok()) << back.status();
  EXPECT_EQ(*back, zones);
}

TEST(ZoneBlobTest, EmptyZonesAreTheirHeads) {
  // A default zone encodes only its head: 168 bytes for intrusion and 160 for interlock.
  EXPECT_EQ(Bytes<KXIntrusionAlarmZoneBlob>({{}}).size(), 168u);
  EXPECT_EQ(Bytes<KXInterlockZoneBlob>({{}}).size(), 160u);
  // Decoding no bytes yields no zones, not an error.
  auto none = DecodeBlobs<KXInterlockZoneBlob>({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ZoneBlobTest, FullInterlockZoneTakes512Bytes) {
  KXInterlockZoneBlob z;
  z.InterlockZone = {.ZoneID = 3, .Name = "lock", .NumInputs = 4, .NumOutputs = 8, .NumDoors = 4};
  z.Inputs.resize(4, {.DeviceID = 5, .Port = 1});
  z.Outputs.resize(8);
  for (KXAlarmZoneOutput& o : z.Outputs) {
    o.Event = 0x1234;
  }
  z.Outputs[7].Action.DeviceID = 9;
  z.DoorIDs = {1, 2, 3, 4};
  const std::vector<uint8_t> b = Bytes<KXInterlockZoneBlob>({z});
  // 512 = 160 head + 4 × 12 inputs + 8 × 36 outputs + 4 × 4 doors.
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 148, b.begin() + 152), (std::vector<uint8_t>{0, 4, 8, 4}));
  EXPECT_EQ(U32At(b, 160), 5u);                  // first input
  // Outputs start at 160 + 48 = 208, and 0x34 is the low byte of event 0x1234.
  EXPECT_EQ(b[208], 0x34);                       // first output's event
  EXPECT_EQ(U32At(b, 208 + 7 * 36 + 4), 9u);     // last output's action
  // Doors start at 208 + 288 = 496, and the fourth door ends the record at 512.
  EXPECT_EQ(U32At(b, 496), 1u);                  // doors
  EXPECT_EQ(U32At(b, 508), 4u);
  auto back = DecodeBlobs<KXInterlockZoneBlob>(b);
  ASSERT_TRUE(back.ok()) << back.status();
  EXPECT_EQ((*back)[0], z);
}

// A reply that stops at `cut` bytes into a zone whose every list holds two
// entries.
struct CutCase {
  const char* kind;
  size_t cut;
  const char* text;
};

std::string IntrusionCut(size_t cut) {
  KXIntrusionAlarmZoneBlob z;
  KXIntrusionAlarmZone& h = z.IntrusionAlarmZone;
  h.NumReaders = h.NumInputs = h.NumOuts = h.NumCards = h.NumDoors = h.NumGroups = 2;
  std::vector<uint8_t> b = Bytes<KXIntrusionAlarmZoneBlob>({z});
  // 364 = 168 + 16 members + 24 inputs + 72 outputs + 68 cards + 8 doors + 8 groups.
  EXPECT_EQ(b.size(), 364u);
  b.resize(cut);
  auto got = DecodeBlobs<KXIntrusionAlarmZoneBlob>(b);
  return got.ok() ? "ok" : std::string(got.status().message());
}

std::string InterlockCut(size_t cut) {
  KXInterlockZoneBlob z;
  z.InterlockZone.NumInputs = z.InterlockZone.NumOutputs = z.InterlockZone.NumDoors = 2;
  std::vector<uint8_t> b = Bytes<KXInterlockZoneBlob>({z});
  // 264 = 160 + 24 inputs + 72 outputs + 8 doors.
  EXPECT_EQ(b.size(), 264u);
  b.resize(cut);
  auto got = DecodeBlobs<KXInterlockZoneBlob>(b);
  return got.ok() ? "ok" : std::string(got.status().message());
}

class ZoneBlobCutTest : public testing::TestWithParam<CutCase> {};

TEST_P(ZoneBlobCutTest, FailsWithThePartItStoppedIn) {
  const CutCase& c = GetParam();
  EXPECT_EQ(std::string(c.kind) == "intrusion" ? IntrusionCut(c.cut) : InterlockCut(c.cut), c.text);
}

// A cut before a list's first byte gives EOF; a cut that leaves any part of the list, even a whole
// first entry, gives unexpected EOF. For example, members span 168 to 184: a cut at 168 is EOF,
// and at 176 it is unexpected EOF.
INSTANTIATE_TEST_SUITE_P(
    Lists, ZoneBlobCutTest,
    testing::Values(
        CutCase{"intrusion", 100, "Invalid intrusion alarm zone data: unexpected EOF"},
        CutCase{"intrusion", 168, "Invalid member data: EOF"},
        CutCase{"intrusion", 176, "Invalid member data: unexpected EOF"},
        CutCase{"intrusion", 184, "Invalid input data: EOF"},
        CutCase{"intrusion", 196, "Invalid input data: unexpected EOF"},
        CutCase{"intrusion", 208, "Invalid output data: EOF"},
        CutCase{"intrusion", 244, "Invalid output data: unexpected EOF"},
        CutCase{"intrusion", 280, "Invalid card data: EOF"},
        CutCase{"intrusion", 314, "Invalid card data: unexpected EOF"},
        CutCase{"intrusion", 348, "Invalid door ID data: EOF"},
        CutCase{"intrusion", 352, "Invalid door ID data: unexpected EOF"},
        CutCase{"intrusion", 356, "Invalid group ID data: EOF"},
        CutCase{"intrusion", 363, "Invalid group ID data: unexpected EOF"},
        CutCase{"intrusion", 364, "ok"},
        CutCase{"interlock", 159, "Invalid interlock zone data: unexpected EOF"},
        CutCase{"interlock", 160, "Invalid input data: EOF"},
        CutCase{"interlock", 172, "Invalid input data: unexpected EOF"},
        CutCase{"interlock", 184, "Invalid output data: EOF"},
        CutCase{"interlock", 220, "Invalid output data: unexpected EOF"},
        CutCase{"interlock", 256, "Invalid door ID data: EOF"},
        CutCase{"interlock", 263, "Invalid door ID data: unexpected EOF"},
        CutCase{"interlock", 264, "ok"}),
    [](const testing::TestParamInfo<CutCase>& info) {
      // Builds names such as intrusionCutAt168 from the kind and the cut.
      return std::string(info.param.kind) + "CutAt" + std::to_string(info.param.cut);
    });

TEST(ZoneBlobTest, InterlockHeadWithDoorsAndNothingAfterFailsOnTheDoors) {
  KXInterlockZoneBlob z;
  // With no inputs or outputs those lists read nothing, so the missing bytes are first noticed at
  // the doors.
  z.InterlockZone.NumDoors = 2;
  std::vector<uint8_t> b = util::conv::ToBytes(z.InterlockZone);
  auto got = DecodeBlobs<KXInterlockZoneBlob>(b);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().message(), "Invalid door ID data: EOF");
}

TEST(ZoneBlobTest, SecondZoneCutFailsTheWholeReply) {
  std::vector<uint8_t> b = Bytes<KXIntrusionAlarmZoneBlob>({GoldenIntrusion(1), GoldenIntrusion(2)});
  // The first zone is whole and the second stops 100 bytes in. The result is an error alone; the
  // first zone is not returned.
  b.resize(242 + 100);
  auto got = DecodeBlobs<KXIntrusionAlarmZoneBlob>(b);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().message(), "Invalid intrusion alarm zone data: unexpected EOF");
}

TEST(LiftLockZoneTest, FieldsSitAtTheirOffsets) {
  KXLiftLockUnlockZone z;
  z.ZoneID = 1;
  z.LockScheduleID = 7;
  z.UnlockScheduleID = 9;
  z.NumLifts = 2;
  z.NumBypassGroups = 1;
  z.NumUnlockGroups = 1;
  z.Disabled = 1;
  z.Alarmed = 1;
  z.Alarm[0].DeviceID = 0x55;
  z.LiftFloors[1] = {.LiftID = 0x66, .NumFloors = 256};
  z.LiftFloors[1].FloorIndex[255] = 44;
  z.BypassGroupIDs[0] = 0x77;
  z.UnlockGroupIDs[15] = 0x88;
  const std::vector<uint8_t> b = util::conv::ToBytes(z);
  // 8936 = 360 + 32 × 264 lift-floor records + 16 × 4 bypass groups + 16 × 4 unlock groups.
  ASSERT_EQ(b.size(), 8936u);
  EXPECT_EQ(U32At(b, 148), 7u);
  EXPECT_EQ(U32At(b, 152), 9u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 156, b.begin() + 162), (std::vector<uint8_t>{2, 1, 1, 0, 1, 1}));
  EXPECT_EQ(U32At(b, 168), 0x55u);
  // Each lift record is 264 bytes: LiftID, then NumFloors at +4, then the 256 floor indexes from
  // +8, so LiftFloors[1] starts at 360 + 264.
  EXPECT_EQ(U32At(b, 360 + 264), 0x66u);
  EXPECT_EQ(b[360 + 264 + 4], 0x00);  // NumFloors 256, little-endian
  EXPECT_EQ(b[360 + 264 + 5], 0x01);
  EXPECT_EQ(b[360 + 264 + 8 + 255], 44);
  // Bypass groups start at 8808, after 32 lift records. Unlock groups start at 8872, so index 15
  // is at +60.
  EXPECT_EQ(U32At(b, 8808), 0x77u);
  EXPECT_EQ(U32At(b, 8872 + 60), 0x88u);
  auto back = util::conv::FromBytes<KXLiftLockUnlockZone>(b);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, z);
}

TEST(LiftLockZoneTest, CountsBeyondTheirArraysFailTheCheck) {
  KXLiftLockUnlockZone z;
  // Every limit is at its maximum, 32 lifts, 256 floors and 16 of each group, and the record is
  // accepted.
  z.NumLifts = 32;
  z.LiftFloors[31].NumFloors = 256;
  z.LiftFloors[0].NumFloors = 0;
  z.NumBypassGroups = 16;
  z.NumUnlockGroups = 16;
  EXPECT_TRUE(CheckLiftLockZone(z).ok());

  // Each breach raises one count a single step over its limit, on a copy of the valid record.
  const struct {
    void (*breach)(KXLiftLockUnlockZone&);
    const char* text;
  } cases[] = {
      {[](KXLiftLockUnlockZone& r) { r.NumLifts = 33; }, "NumLifts 33 > 32"},
      {[](KXLiftLockUnlockZone& r) { r.LiftFloors[31].NumFloors = 257; }, "NumFloors 257 > 256"},
      {[](KXLiftLockUnlockZone& r) { r.NumBypassGroups = 17; }, "NumBypassGroups 17 > 16"},
      {[](KXLiftLockUnlockZone& r) { r.NumUnlockGroups = 17; }, "NumUnlockGroups 17 > 16"},
  };
  for (const auto& c : cases) {
    KXLiftLockUnlockZone bad = z;
    c.breach(bad);
    EXPECT_EQ(CheckLiftLockZone(bad).message(), c.text);
  }
  // A lift beyond NumLifts is not in use: its count is not checked.
  KXLiftLockUnlockZone unused = z;
  unused.NumLifts = 1;
  unused.LiftFloors[5].NumFloors = 999;
  EXPECT_TRUE(CheckLiftLockZone(unused).ok());
}

}  // namespace zone_blob_test
}  // namespace proto::command::zone::data

// Trigger-action, system and status records: layouts, payload decoding and
// the device-ID fill-in.

#include <gtest/gtest.h>

#include <random>

#include "proto/command/config/data/action.h"
#include "proto/command/config/data/system.h"
#include "util/conv/record.h"

namespace proto::command::config::data {
namespace config_settings_records_test {

using Bytes = std::vector<uint8_t>;

// The seed 7 makes the 808 random bytes repeatable. Reading them and writing them back must give
// identical bytes, so no field drops or normalizes bits. A default record that sets only TimeZone
// and CameraFrequency must encode as zeros everywhere else.
TEST(SettingsRecordsTest, ASystemRecordReadAndWrittenBackReproducesEveryByte) {
  std::mt19937 rng(7);
  Bytes wire(808);
  for (auto& b : wire) b = static_cast<uint8_t>(rng());
  auto record = util::conv::FromBytes<KXSystemConfig>(wire);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(util::conv::ToBytes(*record), wire);
  Bytes expected(808, 0);
  // -32400 as a 32-bit two's-complement value is 0xFFFF8170, which is written little-endian as 70
  // 81 FF FF at offsets 768–771. CameraFrequency 2 is the single byte at 780.
  expected[768] = 0x70, expected[769] = 0x81, expected[770] = 0xFF, expected[771] = 0xFF, expected[780] = 2;
  KXSystemConfig fresh;
  fresh.TimeZone = -32400;
  fresh.CameraFrequency = 2;
  EXPECT_EQ(util::conv::ToBytes(fresh), expected);
}

// Index 8 of LEDState and BuzzerState, plus ConfigSyncRequired, each land on one byte. Counting
// exactly three bytes equal to 1 in the 724-byte encoding shows that no other byte carries a 1.
TEST(SettingsRecordsTest, StatusEntriesOfStateEightStartAt176And538) {
  KXStatusConfig record;
  record.LEDState[8].Enabled = 1;
  record.BuzzerState[8].Enabled = 1;
  record.ConfigSyncRequired = 1;
  Bytes wire = util::conv::ToBytes(record);
  ASSERT_EQ(wire.size(), 724u);
  EXPECT_EQ(wire[176], 1);
  EXPECT_EQ(wire[538], 1);
  EXPECT_EQ(wire[692], 1);
  EXPECT_EQ(std::count(wire.begin(), wire.end(), 1), 3);
}

// The decoder is chosen by Type, and payload bytes are read little-endian. Trigger data 00 13
// gives code 0x1300; sound data 2, 34 12, 10 gives {2, 0x1234, 16}; lift data 7, 0 0 0, 2 gives
// {7, 2}. Action type 1 and trigger type 0 yield std::monostate.
TEST(SettingsRecordsTest, PayloadsDecodeByType) {
  KXTrigger event{.Type = 1, .TriggerData = {0x00, 0x13}};
  EXPECT_EQ(std::get<KXEventTrigger>(GetTrigger(event)).Code, 0x1300);
  KXAction sound{.Type = 8, .ActionData = {2, 0x34, 0x12, 0x10, 0}};
  EXPECT_EQ(std::get<KXSoundAction>(GetAction(sound)), (KXSoundAction{2, 0x1234, 16}));
  KXAction lift{.Type = 15, .ActionData = {7, 0, 0, 0, 2}};
  EXPECT_EQ(std::get<KXLiftAction>(GetAction(lift)), (KXLiftAction{7, 2}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(GetAction(KXAction{.Type = 1})));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(GetTrigger(KXTrigger{.Type = 0})));
}

// Only the first NumItems entries are visited, and only zero IDs are replaced. Item 1's action
// keeps 5, and item 2, past the count, keeps 0.
TEST(SettingsRecordsTest, FillDeviceIDsTouchesOnlyZeroIDsOfUsedSlots) {
  KXTriggerActionConfig table;
  table.NumItems = 2;
  table.Items[1].Action.DeviceID = 5;
  FillDeviceIDs(table, 9);
  EXPECT_EQ(table.Items[0].Trigger.DeviceID, 9u);
  EXPECT_EQ(table.Items[0].Action.DeviceID, 9u);
  EXPECT_EQ(table.Items[1].Trigger.DeviceID, 9u);
  EXPECT_EQ(table.Items[1].Action.DeviceID, 5u);
  EXPECT_EQ(table.Items[2].Trigger.DeviceID, 0u);

  table.NumItems = 255;  // never walks past the 128 slots that exist
  FillDeviceIDs(table, 9);
  // The last slot, 127, is filled, so a count above the table size is clamped rather than
  // rejected.
  EXPECT_EQ(table.Items[127].Action.DeviceID, 9u);
}

}  // namespace config_settings_records_test
}  // namespace proto::command::config::data

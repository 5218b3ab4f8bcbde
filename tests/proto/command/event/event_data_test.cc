// Event codes, event records and the decoders of the entity field.

#include "proto/command/event/data/event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "util/conv/record.h"

namespace proto::command::event::data {
namespace event_data_test {

// Sets the code and copies the given bytes to the front of EntityID; the remaining entity bytes
// keep their defaults.
KXEvent WithEntity(uint16_t code, std::initializer_list<uint8_t> entity) {
  KXEvent e;
  e.Code = code;
  std::copy(entity.begin(), entity.end(), e.EntityID.begin());
  return e;
}

// Known codes map to names, and any other code falls back to EventCode(decimal), for example
// 0x1101 gives EventCode(4353). Scanning all 65536 codes pins the number of named codes at exactly
// 134.
TEST(EventCodeTest, NamesAndFallback) {
  EXPECT_EQ(String(0x1000), "KX_EVENT_VERIFY_SUCCESS");
  EXPECT_EQ(String(0x3201), "KX_EVENT_DEVICE_TIMEZONE_SET");
  EXPECT_EQ(String(0x3050), "KX_EVENT_DEVICE_SYSTEM_ERROR_OPENGL");
  EXPECT_EQ(String(0x4504), "KX_EVENT_DEVICE_FACTORY_RESET_WITHOUT_ETHERNET");
  EXPECT_EQ(String(0xC200), "KX_EVENT_MEMORY_FULL_MIGRATION");
  EXPECT_EQ(String(0x1101), "EventCode(4353)");
  EXPECT_EQ(String(0x1102), "EventCode(4354)");
  EXPECT_EQ(String(0x0000), "EventCode(0)");
  EXPECT_EQ(String(0xFFFF), "EventCode(65535)");
  int named = 0;
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    named += String(static_cast<EventCode>(c)).rfind("KX_EVENT_", 0) == 0;
  }
  EXPECT_EQ(named, 134);
}

// Some codes are their own main code with sub code 0 (0x3201, 0x3202, 0x4501, 0x4503), while their
// neighbours split. For example, 0x3203 gives main 0x3200 and sub 0x03, and 0x3050 gives main
// 0x3000 and sub 0x50.
TEST(EventCodeTest, MainAndSubCodeSplit) {
  struct Case {
    EventCode code, main, sub;
  };
  for (const Case& c : {Case{0x1102, 0x1100, 0x02}, Case{0x3201, 0x3201, 0}, Case{0x3203, 0x3200, 0x03},
                        Case{0x4503, 0x4503, 0}, Case{0x4504, 0x4500, 0x04}, Case{0x3050, 0x3000, 0x50},
                        Case{0x3202, 0x3202, 0}, Case{0x4501, 0x4501, 0}}) {
    EXPECT_EQ(MainCode(c.code), c.main) << std::hex << c.code;
    EXPECT_EQ(SubCode(c.code), c.sub) << std::hex << c.code;
  }
}

// Byte i holds i + 1, so every field shows its offset, read little-endian: ID 0–3, Timestamp 4–7,
// DeviceID 8–11, the 32-byte EntityID 12–43, Code 44–45 as 0x2E2D, and TNAKey byte 46. Byte 47 is
// set to 3, for which HasImage reports true.
TEST(EventRecordTest, DecodesEveryFieldOf48Bytes) {
  std::vector<uint8_t> b(48);
  for (size_t i = 0; i < b.size(); ++i) {
    b[i] = static_cast<uint8_t>(i + 1);
  }
  b[47] = 0x03;
  auto e = util::conv::FromBytes<KXEvent>(b);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->ID, 0x04030201u);
  EXPECT_EQ(e->Timestamp, 0x08070605u);
  EXPECT_EQ(e->DeviceID, 0x0C0B0A09u);
  EXPECT_EQ(e->EntityID[0], 13);
  EXPECT_EQ(e->EntityID[31], 44);
  EXPECT_EQ(e->Code, 0x2E2D);
  EXPECT_EQ(e->TNAKey, 47);
  EXPECT_TRUE(e->HasImage());
  EXPECT_EQ(util::conv::ToBytes(*e), b);
  // The event filter record is 44 bytes on the wire, 4 fewer than an event.
  EXPECT_EQ(util::conv::WireSize<KXEventFilter>(), 44u);
}

// For door, lift and zone codes the leading entity bytes are read as a number (0x2A gives 42). For
// code 0x1000 a number is taken only when the bytes are not valid UTF-8: E8 03 gives 1000, while
// "1234" and 0x05 give 0.
TEST(EventRecordTest, GetUID) {
  struct Case {
    uint16_t code;
    std::initializer_list<uint8_t> entity;
    uint32_t uid;
  };
  const Case cases[] = {
      {0x5000, {0x2A}, 42},              // door
      {0x7305, {0x2A}, 42},              // lift
      {0x6101, {0x2A}, 42},              // zone
      {0x1000, {'1', '2', '3', '4'}, 0},  // text user ID
      {0x1000, {0xE8, 0x03}, 1000},      // not UTF-8
      {0x1000, {0x05}, 0},               // valid UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithEntity(c.code, c.entity).GetUID(), c.uid) << std::hex << c.code;
  }
}

TEST(EventRecordTest, ZoneCodes) {
  // Zone events span whole high-byte ranges such as 0x60 and 0x61, plus single high bytes 0x9B,
  // 0xA6, 0xBB, 0x83 and 0xB5; the neighbouring values in the next loop are outside.
  for (EventCode c : {0x6000, 0x61FF, 0x9B00, 0xA600, 0xBB00, 0x8300, 0xB500}) {
    EXPECT_TRUE(IsZoneEvent(c)) << std::hex << c;
  }
  for (EventCode c : {0x3201, 0x5000, 0x7000, 0x8400, 0x9C00, 0xA700, 0xB300, 0xB400, 0xBC00}) {
    EXPECT_FALSE(IsZoneEvent(c)) << std::hex << c;
  }
}

TEST(EventRecordTest, EntityDecoders) {
  // Only 0x1102 yields the full 32 card bytes; nearby codes, including 0x1101 and 0x1103, yield
  // none.
  EXPECT_EQ(WithEntity(0x1102, {1}).GetCardData().size(), 32u);
  for (uint16_t c : {0x1101, 0x1103, 0x1002}) {
    EXPECT_TRUE(WithEntity(c, {1}).GetCardData().empty());
  }
  // The entity is read as 4-byte little-endian fields. The first field (9) is not a door ID;
  // DoorIDs come from offsets 4, 8, 12 and 16, giving {3, 0, 7, 0}.
  auto interlock = WithEntity(0xA001, {9, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 7});
  ASSERT_TRUE(interlock.GetInterlockZoneInfo().has_value());
  EXPECT_EQ(interlock.GetInterlockZoneInfo()->DoorIDs, (std::array<uint32_t, 4>{3, 0, 7, 0}));
  EXPECT_FALSE(WithEntity(0xA100, {}).GetInterlockZoneInfo().has_value());
  EXPECT_TRUE(WithEntity(0x9300, {}).GetAlarmZoneInfo().has_value());
  EXPECT_TRUE(WithEntity(0x9801, {}).GetAlarmZoneInfo().has_value());
  EXPECT_FALSE(WithEntity(0x9900, {}).GetAlarmZoneInfo().has_value());
  // IODeviceID is bytes 0–3 (5), Port comes from byte 4 (2), and the 0xFF at byte 6 is read signed
  // as Value -1. Code 0x4800 has no input info.
  auto input = WithEntity(0x4700, {5, 0, 0, 0, 2, 0, 0xFF}).GetInputInfo();
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->IODeviceID, 5u);
  EXPECT_EQ(input->Port, 2);
  EXPECT_EQ(input->Value, -1);
  EXPECT_FALSE(WithEntity(0x4800, {}).GetInputInfo().has_value());
}

}  // namespace event_data_test
}  // namespace proto::command::event::data

// Trigger, action and signal conversions: widths, payload placement and what
// is not converted.

#include "gateway/service/action/impl/convert.h"

#include <gtest/gtest.h>

#include "util/conv/record.h"

namespace gateway::service::action::impl {
namespace action_convert_test {

using Bytes = std::vector<uint8_t>;

// Copies the whole fixed ActionData array, so a comparison also checks that the bytes after the
// payload are zero.
Bytes DataOf(const data::KXAction& a) { return Bytes(a.ActionData.begin(), a.ActionData.end()); }
// Pads the expected payload with zeros to n; the tests use 24, the full length of ActionData.
Bytes Padded(Bytes b, size_t n) {
  b.resize(n, 0);
  return b;
}

// Only the low bits survive: colour 260 becomes 4 (260 - 256), duration 70000 becomes 4464 (70000
// - 65536), delay 65536 becomes 0; the duration lands little-endian in bytes 2-3 as 0x70, 0x11.
TEST(ActionConvertTest, SignalsKeepTheirLowBitsAndFadeoutReadsTrueOnlyFromOne) {
  api::LEDSignal led;
  led.set_color(static_cast<ruvo::device::LEDColor>(260));
  led.set_duration(70000);
  led.set_delay(65536);
  data::KXLEDSignal kled = ConvertToKXLEDSignal(led);
  EXPECT_EQ(kled.Color, 4);
  EXPECT_EQ(kled.Duration, 4464);
  EXPECT_EQ(kled.Delay, 0);
  EXPECT_EQ(util::conv::ToBytes(kled), (Bytes{4, 0, 0x70, 0x11, 0, 0}));

  api::BuzzerSignal buzzer;
  buzzer.set_fadeout(true);
  EXPECT_EQ(ConvertToKXBuzzerSignal(buzzer).Fadeout, 1);
  EXPECT_TRUE(ConvertToBuzzerSignal({.Fadeout = 1}).fadeout());
  // Fadeout 1 is the only value read as true; 2 reads false.
  EXPECT_FALSE(ConvertToBuzzerSignal({.Fadeout = 2}).fadeout());
}

// Every case shares a full 32-bit device id, a stop flag stored as 1 and a delay of 70000 cut to
// 4464; only the type byte and the payload differ.
TEST(ActionConvertTest, PayloadsArePackedFromTheFirstByteOfActionData) {
  struct Case {
    const char* name;
    std::function<void(api::Action&)> fill;
    uint8_t type_byte;
    Bytes data;
  };
  const Case cases[] = {
      {"sound at odd offsets",
       [](api::Action& a) {
         a.set_type(api::ACTION_SOUND);
         a.mutable_sound()->set_count(2);
         a.mutable_sound()->set_soundindex(0x1234);
         a.mutable_sound()->set_delay(5);
       },
       8, {2, 0x34, 0x12, 5, 0}},
      {"five-byte lift",
       [](api::Action& a) {
         a.set_type(api::ACTION_LIFT);
         a.mutable_lift()->set_liftid(7);
         a.mutable_lift()->set_type(api::LIFT_ACTION_RELEASE_FLOORS);
       },
       15, {7, 0, 0, 0, 2}},
      {"type 262 stores relay without data",
       [](api::Action& a) {
         a.set_type(static_cast<api::ActionType>(262));
         a.mutable_relay()->set_relayindex(3);
       },
       6, {}},
      {"type 300 stores 44", [](api::Action& a) { a.set_type(static_cast<api::ActionType>(300)); }, 44, {}},
      {"reboot ignores a display entity",
       [](api::Action& a) {
         a.set_type(api::ACTION_REBOOT_DEVICE);
         a.mutable_display()->set_displayid(9);
       },
       3, {}},
      {"relay without its entity converts as zeros", [](api::Action& a) { a.set_type(api::ACTION_RELAY); }, 6, {}},
      {"two buzzer signals leave slot 2 zero",
       [](api::Action& a) {
         a.set_type(api::ACTION_BUZZER);
         a.mutable_buzzer()->set_count(1);
         auto* s = a.mutable_buzzer()->add_signals();
         s->set_tone(ruvo::device::BUZZER_TONE_HIGH);
         s->set_fadeout(true);
         s->set_duration(100);
         a.mutable_buzzer()->add_signals()->set_delay(7);
       },
       10, {1, 0, 0, 0, 3, 1, 100, 0, 0, 0, 0, 0, 0, 0, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::Action a;
    a.set_deviceid(0x01020304);
    a.set_stopflag(api::STOP_ON_DOOR_CLOSED);
    a.set_delay(70000);
    c.fill(a);
    data::KXAction k = ConvertToKXAction(a);
    EXPECT_EQ(k.DeviceID, 0x01020304u);
    EXPECT_EQ(k.Type, c.type_byte);
    EXPECT_EQ(k.StopFlag, 1);
    EXPECT_EQ(k.Delay, 4464);
    EXPECT_EQ(DataOf(k), Padded(c.data, 24));
  }
}

TEST(ActionConvertTest, RecordsReadBackWithTheEntityOfTheirType) {
  // Type 262 stored as 6 reads back as a relay with index 0 and a zero signal.
  api::Action relay;
  relay.set_type(static_cast<api::ActionType>(262));
  api::Action back = ConvertToAction(ConvertToKXAction(relay));
  EXPECT_EQ(back.type(), api::ACTION_RELAY);
  ASSERT_TRUE(back.has_relay());
  EXPECT_EQ(back.relay().relayindex(), 0u);
  ASSERT_TRUE(back.relay().has_signal());
  // A byte size of zero means every field of the signal read back is at its default.
  EXPECT_EQ(back.relay().signal().ByteSizeLong(), 0u);

  // Two buzzer signals read back as three, the third all zero.
  api::Action buzzer;
  buzzer.set_type(api::ACTION_BUZZER);
  buzzer.mutable_buzzer()->add_signals()->set_duration(5);
  buzzer.mutable_buzzer()->add_signals()->set_duration(6);
  back = ConvertToAction(ConvertToKXAction(buzzer));
  ASSERT_EQ(back.buzzer().signals_size(), 3);
  EXPECT_EQ(back.buzzer().signals(1).duration(), 6u);
  EXPECT_EQ(back.buzzer().signals(2).ByteSizeLong(), 0u);

  // A reboot with a display entity reads back without entity.
  api::Action reboot;
  reboot.set_type(api::ACTION_REBOOT_DEVICE);
  reboot.mutable_display()->set_duration(1);
  back = ConvertToAction(ConvertToKXAction(reboot));
  // A type without an entity reads back with none, even if one was set before conversion.
  EXPECT_EQ(back.entity_case(), api::Action::ENTITY_NOT_SET);

  // A missing action converts as zeros.
  EXPECT_EQ(ConvertToKXAction(api::Action()), data::KXAction());
}

TEST(ActionConvertTest, TriggersAndTablesConvertBothWays) {
  api::Trigger event;
  event.set_type(api::TRIGGER_EVENT);
  event.mutable_event()->set_eventcode(0x11300);
  data::KXTrigger k = ConvertToKXTrigger(event);
  // Only the low 16 bits of event code 0x11300 are stored, little-endian in bytes 0-1, so it reads
  // back as 0x1300.
  EXPECT_EQ(Bytes(k.TriggerData.begin(), k.TriggerData.end()), (Bytes{0, 0x13, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ConvertToTrigger(k).event().eventcode(), 0x1300u);

  api::Trigger none;
  EXPECT_EQ(ConvertToTrigger(ConvertToKXTrigger(none)).entity_case(), api::Trigger::ENTITY_NOT_SET);

  api::TriggerActionConfig config;
  for (int i = 0; i < 3; ++i) config.add_triggeractions()->mutable_trigger()->set_deviceid(i + 1);
  data::KXTriggerActionConfig table = ConvertToKXActionConfig(config);
  EXPECT_EQ(table.NumItems, 3);
  EXPECT_EQ(table.Items[2].Trigger.DeviceID, 3u);
  // Items past NumItems stay default-valued.
  EXPECT_EQ(table.Items[3], data::KXTriggerAction());
  EXPECT_EQ(ConvertToActionConfig(table).triggeractions_size(), 3);

  // A device table claiming more than 128 items reads as the 128 that exist.
  table.NumItems = 200;
  // On reading, the item count is capped at the 128 slots in the table.
  EXPECT_EQ(ConvertToActionConfig(table).triggeractions_size(), 128);
}

}  // namespace action_convert_test
}  // namespace gateway::service::action::impl

// Device event records to Event API messages and API filters to device
// filters.

#include "gateway/service/event/impl/convert.h"

#include <gtest/gtest.h>

#include <string>

#include "support/event/event_bytes.h"
#include "util/conv/record.h"

namespace gateway::service::event::impl {
namespace event_convert_test {

namespace data = proto::command::event::data;

// Builds a record with ID 11, timestamp 22 and device 33, the values ConvertsTheRecord checks in
// every case. The entity bytes are copied to the front of EntityID, and key and flag default to 0.
data::KXEvent With(uint16_t code, std::initializer_list<uint8_t> entity, uint8_t key = 0, uint8_t flag = 0) {
  data::KXEvent e;
  e.ID = 11;
  e.Timestamp = 22;
  e.DeviceID = 33;
  e.Code = code;
  e.TNAKey = key;
  e.Flag = flag;
  std::copy(entity.begin(), entity.end(), e.EntityID.begin());
  return e;
}

// One parameterised case: the input record, then the expected event code, sub-code, numeric
// entity, text user ID and card-data length.
struct Case {
  std::string name;
  data::KXEvent event;
  uint32_t event_code, sub_code, entity;
  std::string user;
  size_t card_bytes;
};

class EventLogConversionTest : public testing::TestWithParam<Case> {};

TEST_P(EventLogConversionTest, ConvertsTheRecord) {
  const Case& c = GetParam();
  ruvo::event::EventLog log = ConvertToEventLog(c.event);
  EXPECT_EQ(log.id(), 11u);
  EXPECT_EQ(log.timestamp(), 22u);
  EXPECT_EQ(log.deviceid(), 33u);
  EXPECT_EQ(log.eventcode(), c.event_code);
  EXPECT_EQ(log.subcode(), c.sub_code);
  EXPECT_EQ(log.entityid(), c.entity);
  EXPECT_EQ(log.userid(), c.user);
  EXPECT_EQ(log.carddata().size(), c.card_bytes);
  EXPECT_EQ(log.temperature(), 0u);
}

// 0x3201 stays whole with sub-code 0, while 0x3203 splits into 0x3200 plus 3 and 0x3050 into
// 0x3000 plus 0x50. Valid UTF-8 entity bytes, even control byte 0x05, become the user ID. Other
// bytes are read little-endian, so {0xE9, 0x03} gives 0x03E9 = 1001. Sub-code 2 under 0x1100 adds
// 32 card bytes and drops the user, but sub-code 1 keeps it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventLogConversionTest,
    testing::Values(Case{"WholeCode", With(0x3201, {}), 0x3201, 0, 0, "", 0},
                    Case{"SplitCode", With(0x3203, {}), 0x3200, 3, 0, "", 0},
                    Case{"NotAWholeCode", With(0x4504, {}), 0x4500, 4, 0, "", 0},
                    Case{"LowByteAboveTen", With(0x3050, {}), 0x3000, 0x50, 0, "", 0},
                    Case{"TextUser", With(0x1000, {'1', '2', '3', '4'}), 0x1000, 0, 0, "1234", 0},
                    Case{"DoorNumber", With(0x5002, {7}), 0x5000, 2, 7, "", 0},
                    Case{"DoorZero", With(0x5002, {0}), 0x5000, 2, 0, "", 0},
                    Case{"NotUTF8IsANumber", With(0x1300, {0xE9, 0x03}), 0x1300, 0, 1001, "", 0},
                    Case{"ControlByteIsText", With(0x1300, {0x05}), 0x1300, 0, 0, "\x05", 0},
                    Case{"CardData", With(0x1102, {'A'}), 0x1100, 2, 0, "", 32},
                    Case{"CardNotUTF8", With(0x1102, {0xFF, 1}), 0x1100, 2, 0x1FF, "", 32},
                    Case{"OtherSubCodeNoCard", With(0x1101, {'A'}), 0x1100, 1, 0, "A", 0}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(EventLogConversionTest, EntityMessages) {
  // Zone ID comes from the first four bytes, then come four-byte door slots. The zero slot at
  // offset 8 is dropped, leaving doors 3 and 7.
  auto interlock = ConvertToEventLog(With(0xA000, {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 7}));
  ASSERT_TRUE(interlock.has_interlockzoneinfo());
  EXPECT_EQ(interlock.interlockzoneinfo().zoneid(), 1u);
  EXPECT_EQ(std::vector<uint32_t>(interlock.interlockzoneinfo().doorids().begin(),
                                  interlock.interlockzoneinfo().doorids().end()),
            (std::vector<uint32_t>{3, 7}));
  // An empty entity still yields interlock info, with no doors.
  auto empty = ConvertToEventLog(With(0xA000, {}));
  EXPECT_TRUE(empty.has_interlockzoneinfo());
  EXPECT_EQ(empty.interlockzoneinfo().doorids_size(), 0);

  // Zone 9 in bytes 0-3 and door 2 in byte 4. The zone also becomes the plain entity ID.
  auto alarm = ConvertToEventLog(With(0x9800, {9, 0, 0, 0, 2}));
  ASSERT_TRUE(alarm.has_alarmzoneinfo());
  EXPECT_EQ(alarm.alarmzoneinfo().zoneid(), 9u);
  EXPECT_EQ(alarm.alarmzoneinfo().doorid(), 2u);
  EXPECT_EQ(alarm.entityid(), 9u);

  // I/O device 4 in bytes 0-3, port 1 in byte 4, and value 3 in byte 6, which maps to
  // SUPERVISED_OPEN.
  auto input = ConvertToEventLog(With(0x3F00, {4, 0, 0, 0, 1, 0, 3}));
  ASSERT_TRUE(input.has_inputinfo());
  EXPECT_EQ(input.inputinfo().iodeviceid(), 4u);
  EXPECT_EQ(input.inputinfo().port(), 1u);
  EXPECT_EQ(input.inputinfo().value(), ruvo::event::SUPERVISED_OPEN);

  auto plain = ConvertToEventLog(With(0x1000, {}));
  EXPECT_FALSE(plain.has_inputinfo());
  EXPECT_FALSE(plain.has_alarmzoneinfo());
  EXPECT_FALSE(plain.has_interlockzoneinfo());
}

TEST(EventLogConversionTest, KeyImageAndTemperature) {
  // Flag 0x03 sets both changed-on-device and has-image, while 0x02 below sets neither.
  auto key1 = ConvertToEventLog(With(0x1000, {}, 1, 0x03));
  EXPECT_EQ(key1.tnakey(), ruvo::tna::KEY_1);
  EXPECT_TRUE(key1.changedondevice());
  EXPECT_TRUE(key1.hasimage());
  auto key2 = ConvertToEventLog(With(0x1000, {}, 2, 0x02));
  EXPECT_EQ(key2.tnakey(), ruvo::tna::KEY_2);
  EXPECT_FALSE(key2.changedondevice());
  EXPECT_FALSE(key2.hasimage());
  // Apart from temperature, the output must match the plain conversion byte for byte.
  data::KXEventWithTemperature item{With(0x1000, {}), 365};
  auto live = ConvertToEventLogWithTemperature(item);
  EXPECT_EQ(live.temperature(), 365u);
  live.set_temperature(0);
  EXPECT_EQ(live.SerializeAsString(), ConvertToEventLog(item.Event).SerializeAsString());
}

TEST(ImageLogConversionTest, UserIDMadeValidUTF8) {
  data::KXImageEvent e;
  e.ID = 1;
  e.Code = 0x1102;
  e.UserID[0] = 'a';
  // 0xFF is not valid UTF-8 and becomes U+FFFD, encoded as EF BF BD.
  e.UserID[1] = 0xFF;
  e.Image = {1, 2, 3};
  ruvo::event::ImageLog log;
  FillImageLog(e, &log);
  EXPECT_EQ(log.userid(), "a\xEF\xBF\xBD");
  EXPECT_EQ(log.eventcode(), 0x1100u);
  EXPECT_EQ(log.subcode(), 2u);
  EXPECT_EQ(log.jpgimage(), std::string("\x01\x02\x03", 3));
}

TEST(EventFilterConversionTest, FieldsAreTrimmedAndCut) {
  ruvo::event::EventFilter f;
  f.set_userid("  42  ");
  f.set_starttime(5);
  f.set_endtime(6);
  f.set_eventcode(0x11102);
  f.set_tnakey(ruvo::tna::KEY_3);
  // 44 bytes: user ID in 0-31, start at 32, end at 36, the code as two little-endian bytes at 40,
  // and the key at 42. Spaces are trimmed from the user ID, and 0x11102 keeps only 0x1102.
  auto bytes = util::conv::ToBytes(ConvertToKXEventFilter(f));
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes[0], '4');
  EXPECT_EQ(bytes[1], '2');
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[32], 5);
  EXPECT_EQ(bytes[36], 6);
  EXPECT_EQ(bytes[40], 0x02);
  EXPECT_EQ(bytes[41], 0x11);
  EXPECT_EQ(bytes[42], 3);
  EXPECT_EQ(bytes[43], 0);
  // A 40-character user ID is cut to 32 bytes with no terminator, so byte 31 stays 'x' and the
  // start time is untouched.
  f.set_userid(std::string(40, 'x'));
  auto cut = util::conv::ToBytes(ConvertToKXEventFilter(f));
  EXPECT_EQ(cut[31], 'x');
  EXPECT_EQ(cut[32], 5);
}

}  // namespace event_convert_test
}  // namespace gateway::service::event::impl

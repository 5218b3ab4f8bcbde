// The Time service end to end (gRPC client → DefaultTimeImpl → simulated
// device over TCP and TLS): the clock as an unsigned 32-bit count, and the
// daylight-saving record byte by byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/service/service_fixture.h"
#include "support/settings/settings_fixture.h"
#include "util/conv/bytes.h"
#include "util/log/log.h"

namespace settingstest {
namespace time_service_test {

using simdev::Received;
using Stub = ruvo::time::Time::Stub;
namespace api = ruvo::time;

// The DST record's mask. It is sent as Param2 of the SET_CONFIG and GET_CONFIG headers and is the
// section key passed to ConfigPayload. In the payload it appears little-endian as 00 00 00 40.
constexpr uint32_t kDSTMask = 0x40000000;

using TimeServiceTest = StubTest<&SettingsGraph::time>;

// A scripted Param1 of 0xFFFFFFFF must come back as 4294967295 rather than -1, so the clock stays
// unsigned from the packet header to the response.
TEST_P(TimeServiceTest, ClockReadsAsAnUnsignedCount) {
  simdev::SimDevice& dev = Connect(7);
  dev.Script(Command::KX_CMD_GET_TIME, {.param1 = 0xFFFFFFFF});
  api::GetRequest req;
  req.set_deviceid(7);
  api::GetResponse resp;
  grpc::Status s = Call(&Stub::Get, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.gmttime(), 4294967295u);
}

TEST_P(TimeServiceTest, SetSendsTheLow32BitsOfTheClock) {
  simdev::SimDevice& dev = Connect(7);
  // 4294967296 is 2^32, whose low 32 bits are 0, and 4294967295 keeps all 32 bits as 0xFFFFFFFF.
  // The header carries only the cast value, so anything above bit 31 is dropped.
  for (uint64_t value : {uint64_t{4294967296}, uint64_t{4294967295}}) {
    api::SetRequest req;
    req.set_deviceid(7);
    req.set_gmttime(value);
    api::SetResponse resp;
    ASSERT_TRUE(Call(&Stub::Set, req, &resp).ok());
    Received got;
    // Each pass waits for its own SET_TIME, so the two writes are checked in the order they were
    // sent.
    ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_TIME, 5s, &got));
    EXPECT_EQ(got.header.Param1, static_cast<uint32_t>(value)) << value;
  }
}

TEST_P(TimeServiceTest, SetMultiSetsEveryConnectedClockAndNamesTheMissing) {
  simdev::SimDevice& a = Connect(7);
  simdev::SimDevice& b = Connect(8);
  api::SetMultiRequest req;
  // Device 9 is never connected, so it alone fails while 7 and 8 must still be written.
  for (uint32_t id : {7u, 8u, 9u}) {
    req.add_deviceids(id);
  }
  // 0x100000005 has low 32 bits 5, which is the value both connected devices must receive in
  // Param1.
  req.set_gmttime(0x100000005);
  api::SetMultiResponse resp;
  grpc::Status s = Call(&Stub::SetMulti, req, &resp);
  // A partial failure is reported as INTERNAL with the counts in the message. The per-device
  // detail comes back through Entries(s).
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "2 successes, 1 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].deviceid(), 9u);
  // 5 is the numeric value of gRPC NOT_FOUND, the same code a single call gives for an unknown
  // device.
  EXPECT_EQ(entries[0].code(), 5);
  for (simdev::SimDevice* dev : {&a, &b}) {
    Received got;
    ASSERT_TRUE(dev->ExpectCommand(Command::KX_CMD_SET_TIME, 5s, &got));
    EXPECT_EQ(got.header.Param1, 5u);
  }
}

TEST_P(TimeServiceTest, ClockErrorsReachTheClient) {
  // Script returns the device, so the connection and its failing reply are set up together. The
  // scripted non-zero code makes the device answer GET_TIME with an error.
  Connect(7).Script(Command::KX_CMD_GET_TIME, {.code = 0x0100});
  api::GetRequest req;
  req.set_deviceid(7);
  api::GetResponse resp;
  grpc::Status s = Call(&Stub::Get, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix, leaving whatever detail
  // follows unchecked.
  EXPECT_EQ(s.error_message().rfind("Cannot get time: ", 0), 0u) << s.error_message();
  // Device 8 has no connection, which gives NOT_FOUND rather than the device-error INTERNAL.
  req.set_deviceid(8);
  s = Call(&Stub::Get, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
}

// --- Time zone and synchronisation ------------------------------------------

constexpr uint32_t kSystemMask = 0x2;

// A system record whose bytes 0-767 are a pattern, with the time zone and
// SyncTime given, flags 2 and non-zero reserved bytes after them.
Bytes SystemRecord(int32_t zone, uint8_t sync) {
  // The 808-byte pattern fills everything first; then bytes 768-771 take the zone little-endian,
  // 772 the SyncTime and 774 the flags. Every other byte keeps the pattern, so a rewrite that
  // loses or moves any byte changes the record.
  Bytes r(808);
  for (size_t i = 0; i < r.size(); ++i) {
    r[i] = static_cast<uint8_t>(i * 13 + 5);
  }
  for (int k = 0; k < 4; ++k) {
    // Casting to uint32_t before shifting gives a defined two's-complement split; for example,
    // -32400 yields 70 81 FF FF.
    r[768 + k] = static_cast<uint8_t>(static_cast<uint32_t>(zone) >> (8 * k));
  }
  r[772] = sync;
  r[774] = 2;
  return r;
}

// Builds a single-device request whose config carries only the two time fields.
api::SetConfigRequest SetTimeConfig(uint32_t id, int32_t zone, bool sync) {
  api::SetConfigRequest req;
  req.set_deviceid(id);
  req.mutable_config()->set_timezone(zone);
  req.mutable_config()->set_syncwithserver(sync);
  return req;
}

TEST_P(TimeServiceTest, GetConfigReadsTheSignedZoneAndOnlyOneAsSynchronised) {
  simdev::SimDevice& dev = ConnectStore(7);
  Bytes record = SystemRecord(0, 2);
  // Replaces the zone bytes with 70 81 FF FF. Little-endian that is 0xFFFF8170, which as int32 is
  // -32400, so a reader treating the field as unsigned would fail.
  std::copy_n(Bytes{0x70, 0x81, 0xFF, 0xFF}.begin(), 4, record.begin() + 768);
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, kSystemMask, record);
  api::GetConfigRequest req;
  req.set_deviceid(7);
  api::GetConfigResponse resp;
  grpc::Status s = Call(&Stub::GetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_TRUE(resp.has_config());
  EXPECT_EQ(resp.config().timezone(), -32400);
  // A stored SyncTime of 2 reads as not synchronised, while a stored 1 reads as true, as the next
  // test shows.
  EXPECT_FALSE(resp.config().syncwithserver());
}

TEST_P(TimeServiceTest, SetConfigWritesOnlyWhenAFieldDiffersAndKeepsEveryOtherByte) {
  simdev::SimDevice& dev = ConnectStore(7);
  const Bytes stored = SystemRecord(3600, 1);
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, kSystemMask, stored);
  api::SetConfigResponse resp;

  // The stored values: one read, no write.
  ASSERT_TRUE(Call(&Stub::SetConfig, SetTimeConfig(7, 3600, true), &resp).ok());
  // The first call asks for the stored zone and sync, so it must stop after the GET_CONFIG read
  // without any SET_CONFIG.
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_CONFIG, 5s));
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);

  // A new time zone: the record as read but bytes 768-771.
  grpc::Status s = Call(&Stub::SetConfig, SetTimeConfig(7, -32400, true), &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received w = NextWrite(dev);
  EXPECT_EQ(w.header.Param2, kSystemMask);
  // The expected write is the stored record with only bytes 768-771 replaced. The pattern,
  // SyncTime 1 and flags must all survive the read-modify-write.
  Bytes want = stored;
  std::copy_n(Bytes{0x70, 0x81, 0xFF, 0xFF}.begin(), 4, want.begin() + 768);
  EXPECT_EQ(RecordOf(w), want);
  // There are two reads in all, because each SetConfig call reads the record first, whether or not
  // it then writes.
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_GET_CONFIG), 2u);
}

TEST_P(TimeServiceTest, StoredSyncTimeTwoIsRewrittenAsZero) {
  simdev::SimDevice& dev = ConnectStore(7);
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, kSystemMask, SystemRecord(0, 2));
  api::SetConfigResponse resp;
  // The stored 2 reads as not synchronised, which matches the requested false. A write still
  // follows, carrying 0 in byte 772 and every other byte unchanged.
  ASSERT_TRUE(Call(&Stub::SetConfig, SetTimeConfig(7, 0, false), &resp).ok());
  Bytes want = SystemRecord(0, 0);
  EXPECT_EQ(RecordOf(NextWrite(dev)), want);
}

TEST_P(TimeServiceTest, SetConfigMultiChainsAReadAndAConditionalWritePerDevice) {
  simdev::SimDevice& unchanged = ConnectStore(7);
  simdev::SimDevice& changed = ConnectStore(8);
  simdev::SimDevice& failing = ConnectStore(10);
  // Device 7 already holds zone 60 and SyncTime 1, the requested values, while 8 holds zone 0, so
  // only 8 needs a write.
  unchanged.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, kSystemMask, SystemRecord(60, 1));
  changed.StoreBlock(Command::KX_CMD_GET_CONFIG, 8, kSystemMask, SystemRecord(0, 1));
  // Device 10 answers the read with an error, so no write is attempted for it. Device 9 is never
  // connected.
  failing.Script(Command::KX_CMD_GET_CONFIG, {.code = 0x0100});
  api::SetConfigMultiRequest req;
  for (uint32_t id : {7u, 8u, 9u, 10u}) {
    req.add_deviceids(id);
  }
  req.mutable_config()->set_timezone(60);
  req.mutable_config()->set_syncwithserver(true);
  api::SetConfigMultiResponse resp;
  grpc::Status s = Call(&Stub::SetConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // The unchanged device counts as a success even though nothing was written to it.
  EXPECT_EQ(s.error_message(), "2 successes, 2 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 9u);
  // Here the entries list 9 before 10. The codes 5 and 13 are the numeric values of gRPC NOT_FOUND
  // and INTERNAL.
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[1].deviceid(), 10u);
  EXPECT_EQ(entries[1].code(), 13);
  EXPECT_EQ(entries[1].msg().rfind("Cannot get system config: ", 0), 0u) << entries[1].msg();
  // Device 8's written record equals a fresh SystemRecord(60, 1): only the zone bytes moved from 0
  // to 60.
  EXPECT_EQ(RecordOf(NextWrite(changed)), SystemRecord(60, 1));
  EXPECT_EQ(unchanged.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);
  EXPECT_EQ(failing.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);
}

TEST_P(TimeServiceTest, TimeSettingsWithoutConfigAreRefusedBeforeAnyLookup) {
  // Device 99 is never connected, so a lookup would give NOT_FOUND. The expected text shows the
  // null config is checked first.
  ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                api::SetConfigMultiResponse>(time(), 99, static_cast<const api::TimeConfig*>(nullptr),
                                             "Time config should not be null");
}

// --- Daylight saving -------------------------------------------------------

api::WeekTime Week(uint32_t year, api::Month month, api::Ordinal ordinal, api::Weekday weekday, uint32_t hour) {
  // The year and hour are uint32 here but narrower in the device record, as the byte-level test
  // below shows.
  api::WeekTime t;
  t.set_year(year);
  t.set_month(month);
  t.set_ordinal(ordinal);
  t.set_weekday(weekday);
  t.set_hour(hour);
  return t;
}

TEST_P(TimeServiceTest, DSTScheduleIsWrittenByteByByte) {
  simdev::SimDevice& dev = Connect(7);
  api::SetDSTConfigRequest req;
  req.set_deviceid(7);
  // The start year 67560 is 65536 + 2024 and the hour 256 is 256 + 0. The expected bytes therefore
  // show the year kept to 16 bits and the hour to 8.
  api::DSTSchedule* s = req.mutable_config()->add_schedules();
  *s->mutable_starttime() = Week(67560, api::MONTH_MARCH, api::ORDINAL_LAST, api::WEEKDAY_SUNDAY, 256);
  *s->mutable_endtime() = Week(2024, api::MONTH_OCTOBER, api::ORDINAL_LAST, api::WEEKDAY_SUNDAY, 25);
  s->set_timeoffset(10800);
  api::SetDSTConfigResponse resp;
  grpc::Status st = Call(&Stub::SetDSTConfig, req, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();

  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.Param2, kDSTMask);
  // The payload is a 16-byte section header followed by the 80-byte DST record.
  EXPECT_EQ(got.header.PayloadSize, 96u);
  ASSERT_EQ(got.payload.size(), 96u);
  Bytes record(got.payload.begin() + 16, got.payload.end());
  // The 80-byte record holds NumSchedules in byte 0 and two 24-byte slots starting at byte 32;
  // unused bytes stay zero.
  Bytes want(80, 0);
  want[0] = 1;  // NumSchedules
  // Each slot holds, in order: year (2 bytes, little-endian); month, with March as 2 and October
  // as 9; ordinal, with last as 0xFF; weekday; hour; two zero bytes; the 4-byte offset; and 4 zero
  // bytes. The end hour 25 is written as given.
  const Bytes slot0 = {0xE8, 0x07, 2, 0xFF, 0, 0, 0, 0,   // start: 2024, March, last Sunday, 0:00
                       0xE8, 0x07, 9, 0xFF, 0, 25, 0, 0,  // end: October, 25:00
                       0x30, 0x2A, 0, 0,                  // 10800
                       0, 0, 0, 0};
  std::copy(slot0.begin(), slot0.end(), want.begin() + 32);
  EXPECT_EQ(record, want);
  // The header is two little-endian (mask, size) pairs. The first is 0x40000000 with 88, which is
  // the 8-byte inner pair plus the 80-byte record; the second is 0x40000000 with 80.
  EXPECT_EQ(Bytes(got.payload.begin(), got.payload.begin() + 16),
            (Bytes{0, 0, 0, 0x40, 88, 0, 0, 0, 0, 0, 0, 0x40, 80, 0, 0, 0}));
}

TEST_P(TimeServiceTest, NoDSTScheduleWritesAZeroRecordAndMissingTimesWriteZeros) {
  simdev::SimDevice& dev = Connect(7);
  api::SetDSTConfigRequest req;
  req.set_deviceid(7);
  // mutable_config() creates an empty config, so the request has a config with no schedules rather
  // than none, and the written record is 80 zero bytes.
  req.mutable_config();
  api::SetDSTConfigResponse resp;
  ASSERT_TRUE(Call(&Stub::SetDSTConfig, req, &resp).ok());
  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  EXPECT_EQ(Bytes(got.payload.begin() + 16, got.payload.end()), Bytes(80, 0));

  // A schedule with no start or end time leaves those bytes zero. The offset -1 fills slot 0's
  // offset field, record bytes 48-51 (32 + 16), with 0xFF.
  req.mutable_config()->add_schedules()->set_timeoffset(-1);  // neither start nor end
  ASSERT_TRUE(Call(&Stub::SetDSTConfig, req, &resp).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  Bytes want(80, 0);
  want[0] = 1;
  std::fill(want.begin() + 48, want.begin() + 52, 0xFF);
  EXPECT_EQ(Bytes(got.payload.begin() + 16, got.payload.end()), want);
}

// Builds an 80-byte DST record with the given NumSchedules byte and the slots placed 24 bytes
// apart from byte 32. Two slots reach exactly byte 80.
Bytes DSTRecord(uint8_t num, const std::vector<Bytes>& slots) {
  Bytes r(80, 0);
  r[0] = num;
  for (size_t i = 0; i < slots.size(); ++i) {
    std::copy(slots[i].begin(), slots[i].end(), r.begin() + 32 + 24 * i);
  }
  return r;
}

TEST_P(TimeServiceTest, DSTRecordReadsSignedOrdinalsAndOffsets) {
  simdev::SimDevice& dev = Connect(7);
  // The start time reads as 2024, March, ordinal 0xFE, weekday 0, hour 2, and the end time as
  // October, ordinal 0xFF, hour 3. The offset bytes F0 F1 FF FF are -3600 as int32, and the last
  // four bytes are filler that must not show up.
  const Bytes slot = {0xE8, 0x07, 2, 0xFE, 0, 2, 0, 0, 0xE8, 0x07, 9, 0xFF, 0, 3, 0, 0, 0xF0, 0xF1, 0xFF, 0xFF,
                      9, 9, 9, 9};
  struct Case {
    uint8_t num;
    int want;
  };
  // NumSchedules decides how many slots are read: 1 gives one, 0 gives none, and 3 is limited to
  // the two slots the record holds.
  for (Case c : {Case{1, 1}, Case{0, 0}, Case{3, 2}}) {
    dev.ScriptOnce(Command::KX_CMD_GET_CONFIG,
                   {.payload = ConfigPayload({{kDSTMask, DSTRecord(c.num, {slot, slot})}})});
    api::GetDSTConfigRequest req;
    req.set_deviceid(7);
    api::GetDSTConfigResponse resp;
    grpc::Status s = Call(&Stub::GetDSTConfig, req, &resp);
    ASSERT_TRUE(s.ok()) << s.error_message();
    ASSERT_TRUE(resp.has_config());
    ASSERT_EQ(resp.config().schedules_size(), c.want) << int(c.num);
    if (c.want > 0) {
      const api::DSTSchedule& got = resp.config().schedules(0);
      EXPECT_EQ(got.starttime().year(), 2024u);
      EXPECT_EQ(got.starttime().month(), api::MONTH_MARCH);
      // 0xFE comes back as the signed value -2, outside the named ordinals, rather than as 254.
      EXPECT_EQ(static_cast<int>(got.starttime().ordinal()), -2);
      EXPECT_EQ(got.starttime().hour(), 2u);
      EXPECT_EQ(got.endtime().ordinal(), api::ORDINAL_LAST);
      EXPECT_EQ(got.timeoffset(), -3600);
    }
  }
  Received got;
  // The GET_CONFIG request asks for the DST section alone.
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.Param2, kDSTMask);
}

TEST_P(TimeServiceTest, TooManyDSTSchedulesAreRefusedBeforeAnyLookup) {
  api::DSTConfig three;
  for (int i = 0; i < 3; ++i) {
    three.add_schedules();
  }
  api::SetDSTConfigRequest single;
  single.set_deviceid(99);
  *single.mutable_config() = three;
  api::SetDSTConfigResponse resp;
  // Three schedules exceed the two slots. Device 99 is never connected, yet the error is about the
  // count, so this check runs before any lookup.
  grpc::Status s = Call(&Stub::SetDSTConfig, single, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "Too many DST schedules: 3 > 2");

  api::SetDSTConfigMultiRequest multi;
  multi.add_deviceids(98);
  multi.add_deviceids(99);
  *multi.mutable_config() = three;
  api::SetDSTConfigMultiResponse mresp;
  s = Call(&Stub::SetDSTConfigMulti, multi, &mresp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "Too many DST schedules: 3 > 2");
  // A refusal of the whole request carries no per-device entries.
  EXPECT_TRUE(Entries(s).empty());

  // With the config cleared, the null check is the one that fires.
  single.clear_config();
  s = Call(&Stub::SetDSTConfig, single, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "DST config should not be null");
}

TEST_P(TimeServiceTest, DSTMultiWritesEveryConnectedDevice) {
  simdev::SimDevice& a = Connect(7);
  api::SetDSTConfigMultiRequest req;
  req.add_deviceids(7);
  req.add_deviceids(9);
  req.mutable_config()->add_schedules()->set_timeoffset(3600);
  api::SetDSTConfigMultiResponse resp;
  grpc::Status s = Call(&Stub::SetDSTConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // Device 9 is never connected, so it is the one failure while 7 is still written.
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  Received got;
  ASSERT_TRUE(a.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  // Payload byte 16 is the record's first byte, NumSchedules, just past the 16-byte section
  // header.
  EXPECT_EQ(got.payload[16], 1);

  req.clear_deviceids();
  // With no ids at all, the call fails as a whole with NOT_FOUND.
  s = Call(&Stub::SetDSTConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

// testing::Bool() instantiates every TEST_P twice, once with false and once with true, and
// LinkName names each instance from that value.
INSTANTIATE_TEST_SUITE_P(Links, TimeServiceTest, testing::Bool(), LinkName);

}  // namespace time_service_test
}  // namespace settingstest

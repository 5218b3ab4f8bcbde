// Access and Schedule calls end to end where they differ from the shared
// record-list table: the holiday-group check before any lookup, and golden
// record bytes as the device receives them.

#include <gtest/gtest.h>

#include "support/accessctl/record_kinds.h"

namespace accesstest {
namespace schedule_service_test {

using namespace std::chrono_literals;
namespace acc = ruvo::access;
namespace sch = ruvo::schedule;
using simdev::Bytes;

// Holiday i gets date i, so the last of n holidays is dated n - 1, which the offset check of the
// 128-holiday test reads back.
sch::HolidayGroup Holidays(uint32_t id, int n) {
  sch::HolidayGroup g;
  g.set_id(id);
  for (int i = 0; i < n; ++i) {
    g.add_holidays()->set_date(i);
  }
  return g;
}

using ScheduleServiceTest = AccessTest;

// Group 1, at exactly the 128 limit, passes, so the error names group 77 as the first group over
// it.
TEST_P(ScheduleServiceTest, TooManyHolidaysFailBeforeAnyLookup) {
  sch::AddHolidayRequest one;
  one.set_deviceid(404);  // not connected: the check comes first
  *one.add_groups() = Holidays(1, 128);
  *one.add_groups() = Holidays(77, 129);
  sch::AddHolidayResponse one_resp;
  grpc::Status s = Invoke(*graph_->schedule_stub, &sch::Schedule::Stub::AddHoliday, one, &one_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "Too many holidays for 77: 129 > 128");

  // The multi call refuses the same way with an empty device list and with one unconnected device.
  for (const Ids& devices : {Ids{}, Ids{404}}) {
    sch::AddHolidayMultiRequest multi;
    multi.mutable_deviceids()->Add(devices.begin(), devices.end());
    *multi.add_groups() = Holidays(78, 129);
    sch::AddHolidayMultiResponse multi_resp;
    s = Invoke(*graph_->schedule_stub, &sch::Schedule::Stub::AddHolidayMulti, multi, &multi_resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), "Too many holidays for 78: 129 > 128");
  }
}

// The record is 152 bytes of header plus 8 bytes per holiday: 152 + 8 * 128 = 1176. The count 128
// sits at offset 148, and holiday 127's date at 152 + 8 * 127.
TEST_P(ScheduleServiceTest, OneHundredTwentyEightHolidaysAreSentWhole) {
  simdev::SimDevice& d = Connect(41);
  sch::AddHolidayMultiRequest req;
  req.add_deviceids(41);
  *req.add_groups() = Holidays(5, 128);
  sch::AddHolidayMultiResponse resp;
  ASSERT_TRUE(Invoke(*graph_->schedule_stub, &sch::Schedule::Stub::AddHolidayMulti, req, &resp).ok());
  simdev::Received got;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_SET_HOLIDAY_GROUP, 5s, &got));
  ASSERT_EQ(got.payload.size(), 1176u);
  EXPECT_EQ(got.payload[148], 128);
  EXPECT_EQ(got.payload[152 + 8 * 127], 127);  // the last holiday's date
}

// Golden access-group bytes: 664 bytes with the id at 0, the name from 4, the level count at 148
// and each level id in its own 4-byte slot from 152.
TEST_P(ScheduleServiceTest, DevicesReceiveTheGoldenRecordBytes) {
  simdev::SimDevice& d = Connect(42);
  acc::AddRequest group;
  group.set_deviceid(42);
  acc::AccessGroup* g = group.add_groups();
  g->set_id(5);
  g->set_name("Lobby");
  g->add_levelids(1);
  g->add_levelids(2);
  acc::AddResponse group_resp;
  ASSERT_TRUE(Invoke(*graph_->stub, &acc::Access::Stub::Add, group, &group_resp).ok());
  simdev::Received got;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_SET_ACCESS_GROUP, 5s, &got));
  Bytes want(664, 0);
  want[0] = 5;
  std::copy_n("Lobby", 5, want.begin() + 4);
  want[148] = 2;
  want[152] = 1;
  want[156] = 2;
  EXPECT_EQ(got.payload, want);

  // The schedule record is the 2432-byte layout of the convert tests, with 16-bit times written
  // low byte first: 40000 is 0x9C40 and 600 is 0x0258.
  sch::AddRequest weekly;
  weekly.set_deviceid(42);
  sch::ScheduleInfo* s = weekly.add_schedules();
  s->set_id(9);
  sch::TimePeriod* p = s->mutable_weekly()->add_dayschedules()->add_periods();
  p->set_starttime(40000);
  p->set_endtime(600);
  sch::AddResponse weekly_resp;
  ASSERT_TRUE(Invoke(*graph_->schedule_stub, &sch::Schedule::Stub::Add, weekly, &weekly_resp).ok());
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_SET_SCHEDULE, 5s, &got));
  want.assign(2432, 0);
  want[0] = 9;
  want[152] = 1;  // NumPeriods of the first day
  want[156] = 0x40;
  want[157] = 0x9C;  // 40000 as 16 bits
  want[158] = 0x58;
  want[159] = 0x02;  // 600
  EXPECT_EQ(got.payload, want);
}

// Each test runs once for each value of the Bool parameter, named by servicetest::LinkName.
INSTANTIATE_TEST_SUITE_P(Links, ScheduleServiceTest, testing::Bool(), servicetest::LinkName);

}  // namespace schedule_service_test
}  // namespace accesstest

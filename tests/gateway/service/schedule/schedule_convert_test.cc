// Schedule records: the union's two views, golden bytes of a weekly record,
// the cuts with their warnings, narrow values and names from devices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/service/schedule/impl/convert.h"
#include "support/service/certs.h"
#include "util/conv/record.h"

namespace gateway::service::schedule::impl {
namespace schedule_convert_test {

namespace data = proto::command::schedule::data;
namespace api = ruvo::schedule;
using Bytes = std::vector<uint8_t>;
using test_support::service::LogCapture;

// Builds a day whose period i runs from i to i + 1, so Day(5) holds (0,1) through (4,5); a kept
// period's StartTime thus equals its index, which the cut checks below rely on.
api::DaySchedule Day(int periods) {
  api::DaySchedule d;
  for (int i = 0; i < periods; ++i) {
    api::TimePeriod* p = d.add_periods();
    p->set_starttime(i);
    p->set_endtime(i + 1);
  }
  return d;
}

// Seven days of five periods fill the weekly view exactly. Each day takes 24 bytes: a NumPeriods
// slot, then five 4-byte periods. So day 7 starts at 152 + 24 * 6, and its fifth period's end time
// sits 22 bytes into it; 7 * 24 = 168 bytes end the view at offset 320.
TEST(ScheduleRecordTest, WeeklyRecordWritesOnlyTheFirst168BytesOfItsData) {
  api::ScheduleInfo s;
  s.set_id(1);
  for (int i = 0; i < 7; ++i) {
    *s.mutable_weekly()->add_dayschedules() = Day(5);
  }
  const Bytes wire = util::conv::ToBytes(ToKXSchedule(s));
  ASSERT_EQ(wire.size(), 2432u);
  EXPECT_EQ(wire[148], 0);  // IsDaily
  EXPECT_EQ(wire[152], 5);  // NumPeriods of the first day
  EXPECT_EQ(wire[152 + 24 * 6], 5);
  EXPECT_EQ(wire[152 + 24 * 6 + 22], 5);  // the last period's end time
  // The rest of the shared data area, offsets 320 to 2319, stays zero: the weekly writer touches
  // only its 168 bytes.
  EXPECT_EQ(Bytes(wire.begin() + 152 + 168, wire.begin() + 2320), Bytes(2000, 0));
}

// The daily and weekly views are two readings of the one ScheduleData area, so writing one view
// can change what the other reads.
TEST(ScheduleRecordTest, SettingTheWeeklyViewLeavesTheRestOfTheData) {
  data::KXSchedule s;
  data::KXDailySchedule daily;
  daily.NumDays = 90;
  daily.Schedules[89].NumPeriods = 3;
  s.SetDailySchedule(daily);
  // An empty weekly schedule writes zeros over the weekly span only; daily day 89 lies past that
  // span and keeps its NumPeriods of 3.
  s.SetWeeklySchedule({});
  EXPECT_EQ(s.GetDailySchedule().Schedules[89].NumPeriods, 3);
  EXPECT_EQ(s.ScheduleData[4], 0);  // inside the weekly view: overwritten
}

// Each case converts an over-long list, expects its warning in the log, and checks that the first
// entries up to the limit are kept: 5 periods, 90 days, 7 weekly days, 4 holiday schedules.
TEST(ScheduleRecordTest, OverLongListsAreCutWithTheirWarnings) {
  struct Case {
    std::string name;
    api::ScheduleInfo info;
    std::string warning;
    std::function<void(const data::KXSchedule&)> check;
  };
  std::vector<Case> cases;
  // Six is one over the five-period limit and 256 is far over it; both must leave exactly the
  // first five periods.
  for (int n : {6, 256}) {
    Case c{"periods" + std::to_string(n), {}, "Too many time periods: " + std::to_string(n) + " > 5", nullptr};
    *c.info.mutable_weekly()->add_dayschedules() = Day(n);
    c.check = [](const data::KXSchedule& s) {
      data::KXWeeklySchedule w = s.GetWeeklySchedule();
      EXPECT_EQ(w.Schedules[0].NumPeriods, 5);
      EXPECT_EQ(w.Schedules[0].Periods[4].StartTime, 4);
    };
    cases.push_back(c);
  }
  {
    Case c{"daily100", {}, "Too many days for 20260101: 100 > 90", [](const data::KXSchedule& s) {
             EXPECT_EQ(s.IsDaily, 1);
             data::KXDailySchedule d = s.GetDailySchedule();
             EXPECT_EQ(d.StartDate, 20260101u);
             EXPECT_EQ(d.NumDays, 90);
             EXPECT_EQ(d.Schedules[89].NumPeriods, 1);
           }};
    c.info.mutable_daily()->set_startdate(20260101);
    for (int i = 0; i < 100; ++i) {
      *c.info.mutable_daily()->add_dayschedules() = Day(1);
    }
    cases.push_back(c);
  }
  {
    Case c{"weekly8", {}, "Too many days for weekly: 8 > 7", [](const data::KXSchedule& s) {
             EXPECT_EQ(s.IsDaily, 0);
             EXPECT_EQ(s.GetWeeklySchedule().Schedules[6].NumPeriods, 2);
           }};
    // Day i gets i % 5 + 1 periods, so the seventh day (i = 6) holds 2, which the check reads; the
    // eighth day, with 3, is dropped.
    for (int i = 0; i < 8; ++i) {
      *c.info.mutable_weekly()->add_dayschedules() = Day(i % 5 + 1);
    }
    cases.push_back(c);
  }
  {
    Case c{"holidays5", {}, "Too many holiday scheduls for 42: 5 > 4", [](const data::KXSchedule& s) {
             EXPECT_EQ(s.NumHolidaySchedules, 4);
             EXPECT_EQ(s.HolidaySchedules[3].GroupID, 4u);
           }};
    c.info.set_id(42);
    for (int i = 1; i <= 5; ++i) {
      c.info.add_holidays()->set_groupid(i);
    }
    cases.push_back(c);
  }
  // A LogCapture per case keeps one case's warning from satisfying the next case's check;
  // SCOPED_TRACE names the case in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    data::KXSchedule s = ToKXSchedule(c.info);
    EXPECT_TRUE(log.Contains(c.warning));
    c.check(s);
  }
}

// Times pass through 16 bits and come back signed: 40000 - 65536 = -25536, and 70000 - 65536 =
// 4464.
TEST(ScheduleRecordTest, TimesKeepSixteenBitsAndRecurrencesEight) {
  api::ScheduleInfo s;
  api::TimePeriod* p = s.mutable_weekly()->add_dayschedules()->add_periods();
  p->set_starttime(40000);
  p->set_endtime(70000);
  api::ScheduleInfo back = ToScheduleInfo(ToKXSchedule(s));
  EXPECT_EQ(back.weekly().dayschedules(0).periods(0).starttime(), -25536);
  EXPECT_EQ(back.weekly().dayschedules(0).periods(0).endtime(), 4464);

  api::HolidayGroup g;
  // 257 is 0x101; kept in eight bits it becomes 1, which both directions read as RECUR_YEARLY.
  g.add_holidays()->set_recurrence(static_cast<api::HolidayRecurrence>(257));
  data::KXHolidayGroup kx = ToKXHolidayGroup(g);
  EXPECT_EQ(kx.Holidays[0].Recurrence, data::HolidayRecurrence::RECUR_YEARLY);
  EXPECT_EQ(ToHolidayGroup(kx).holidays(0).recurrence(), api::RECUR_YEARLY);
}

// A schedule with neither view set is written as weekly (IsDaily 0). Any weekly record reads back
// as exactly seven days, and the days that were never sent come back empty.
TEST(ScheduleRecordTest, WeeklyAndUnsetSchedulesReadBackAsSevenDays) {
  api::ScheduleInfo neither;
  neither.set_id(3);
  data::KXSchedule kx = ToKXSchedule(neither);
  EXPECT_EQ(kx.IsDaily, 0);
  api::ScheduleInfo back = ToScheduleInfo(kx);
  ASSERT_TRUE(back.has_weekly());
  ASSERT_EQ(back.weekly().dayschedules_size(), 7);
  for (const api::DaySchedule& d : back.weekly().dayschedules()) {
    EXPECT_EQ(d.periods_size(), 0);
  }

  api::ScheduleInfo three;
  for (int i = 0; i < 3; ++i) {
    *three.mutable_weekly()->add_dayschedules() = Day(2);
  }
  back = ToScheduleInfo(ToKXSchedule(three));
  ASSERT_EQ(back.weekly().dayschedules_size(), 7);
  EXPECT_EQ(back.weekly().dayschedules(2).periods_size(), 2);
  EXPECT_EQ(back.weekly().dayschedules(3).periods_size(), 0);

  // Only IsDaily 1 is daily.
  kx = ToKXSchedule(three);
  kx.IsDaily = 2;
  EXPECT_TRUE(ToScheduleInfo(kx).has_weekly());
}

// Unlike weekly, a daily record reads back only NumDays days (3 here) with its start date; the
// unused fourth slot is left zero.
TEST(ScheduleRecordTest, DailyScheduleReadsItsDays) {
  api::ScheduleInfo s;
  s.mutable_daily()->set_startdate(7);
  for (int i = 0; i < 3; ++i) {
    *s.mutable_daily()->add_dayschedules() = Day(i + 1);
  }
  data::KXSchedule kx = ToKXSchedule(s);
  EXPECT_EQ(kx.GetDailySchedule().Schedules[3].NumPeriods, 0);
  api::ScheduleInfo back = ToScheduleInfo(kx);
  ASSERT_TRUE(back.has_daily());
  EXPECT_EQ(back.daily().startdate(), 7u);
  ASSERT_EQ(back.daily().dayschedules_size(), 3);
  EXPECT_EQ(back.daily().dayschedules(2).periods_size(), 3);
}

// A holiday entry with no day schedule still counts and gets a zeroed schedule of no periods.
TEST(ScheduleRecordTest, HolidayScheduleWithoutDayScheduleHasNoPeriods) {
  api::ScheduleInfo s;
  s.add_holidays()->set_groupid(9);
  data::KXSchedule kx = ToKXSchedule(s);
  EXPECT_EQ(kx.NumHolidaySchedules, 1);
  EXPECT_EQ(kx.HolidaySchedules[0].GroupID, 9u);
  EXPECT_EQ(kx.HolidaySchedules[0].Schedule.NumPeriods, 0);
}

// CheckHolidayGroups accepts a group of exactly 128 holidays, which converts whole, and refuses at
// the first group past 128. The returned error and the logged line carry the same text naming
// group 77.
TEST(ScheduleRecordTest, HolidayGroupCheckRefusesTheFirstGroupOverOneHundredTwentyEight) {
  google::protobuf::RepeatedPtrField<api::HolidayGroup> groups;
  groups.Add()->set_id(1);
  for (int i = 0; i < 128; ++i) {
    groups[0].add_holidays();
  }
  EXPECT_TRUE(CheckHolidayGroups(groups).ok());
  EXPECT_EQ(ToKXHolidayGroup(groups[0]).NumHolidays, 128);
  groups.Add()->set_id(77);
  for (int i = 0; i < 129; ++i) {
    groups[1].add_holidays();
  }
  LogCapture log;
  absl::Status s = CheckHolidayGroups(groups);
  EXPECT_EQ(s.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(s.message(), "Too many holidays for 77: 129 > 128");
  EXPECT_TRUE(log.Contains("Too many holidays for 77: 129 > 128"));
}

// The name field keeps at most 144 bytes, so a 150-character name survives the byte round trip as
// its first 144. A trailing 0xC3, a UTF-8 lead byte with no continuation byte, is dropped on
// reading.
TEST(ScheduleRecordTest, NamesAreCutAndMendedLikeEveryDeviceName) {
  api::HolidayGroup g;
  g.set_name(std::string(150, 'h'));
  data::KXHolidayGroup kx;
  ASSERT_TRUE(util::conv::FromBytes(util::conv::ToBytes(ToKXHolidayGroup(g)), kx).ok());
  EXPECT_EQ(ToHolidayGroup(kx).name(), std::string(144, 'h'));
  data::KXSchedule s;
  s.Name = "Night\xC3";
  EXPECT_EQ(ToScheduleInfo(s).name(), "Night");
}

}  // namespace schedule_convert_test
}  // namespace gateway::service::schedule::impl

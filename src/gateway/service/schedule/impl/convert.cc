/*
 * Converts schedules and holiday groups between the API messages and the fixed-size device
 * records, in both directions. Going to the device, common::CutInto copies each repeated list into
 * a fixed array, and the count it returns becomes the record's Num field. Coming back,
 * common::AddFirst appends only the first Num entries of each array. Day schedules are the shared
 * building block inside daily, weekly and holiday schedules. Holiday groups are the one list not
 * cut here: CheckHolidayGroups must reject an over-long group before ToKXHolidayGroup sees it.
 */
#include "gateway/service/schedule/impl/convert.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "gateway/service/common/cut.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::service::schedule::impl {

namespace data = proto::command::schedule::data;
namespace api = ruvo::schedule;

namespace {

// A day with 7 periods keeps its first 5 and logs "Too many time periods: 7 > 5". Each time keeps
// its low 16 bits as int16_t, so 40000 becomes -25536.
data::KXDaySchedule ToKXDaySchedule(const api::DaySchedule& day) {
  data::KXDaySchedule d;
  d.NumPeriods = static_cast<uint8_t>(common::CutInto(
      day.periods(), d.Periods,
      [](const api::TimePeriod& p) {
        return data::KXTimePeriod{.StartTime = static_cast<int16_t>(p.starttime()),
                                  .EndTime = static_cast<int16_t>(p.endtime())};
      },
      "Too many time periods: %d > %d"));
  return d;
}

data::KXDailySchedule ToKXDailySchedule(const api::DailySchedule& daily) {
  data::KXDailySchedule d;
  d.StartDate = daily.startdate();
  d.NumDays = static_cast<uint8_t>(
      common::CutInto(daily.dayschedules(), d.Schedules, ToKXDaySchedule, "Too many days for %d: %d > %d", daily.startdate()));
  return d;
}

data::KXWeeklySchedule ToKXWeeklySchedule(const api::WeeklySchedule& weekly) {
  data::KXWeeklySchedule w;
  // A weekly record has no day count because its array is fixed at the week's length, which is why
  // ToScheduleInfo reads back kWeekDays days.
  common::CutInto(weekly.dayschedules(), w.Schedules, ToKXDaySchedule, "Too many days for weekly: %d > %d");
  return w;
}

void ToDaySchedule(const data::KXDaySchedule& day, api::DaySchedule* out) {
  common::AddFirst(day.Periods, day.NumPeriods, out->mutable_periods(), [](const data::KXTimePeriod& p, api::TimePeriod* t) {
    t->set_starttime(p.StartTime);
    t->set_endtime(p.EndTime);
  });
}

}  // namespace

absl::Status CheckHolidayGroups(const google::protobuf::RepeatedPtrField<api::HolidayGroup>& groups) {
  for (const api::HolidayGroup& g : groups) {
    // Stops at the first offending group, so later groups go unchecked. An empty list returns OK.
    if (static_cast<size_t>(g.holidays_size()) > data::kMaxHolidays) {
      absl::Status s = util::err::WithCode(
          util::err::Error(absl::StrCat("Too many holidays for ", g.id(), ": ", g.holidays_size(), " > ",
                                        data::kMaxHolidays)),
          absl::StatusCode::kInvalidArgument);
      util::log::ErrorLogger.Printf("%s", s.message());
      return s;
    }
  }
  return absl::OkStatus();
}

data::KXSchedule ToKXSchedule(const api::ScheduleInfo& schedule) {
  data::KXSchedule s;
  s.ID = schedule.id();
  s.NumHolidaySchedules = static_cast<uint8_t>(common::CutInto(
      schedule.holidays(), s.HolidaySchedules,
      [](const api::HolidaySchedule& h) {
        return data::KXHolidaySchedule{.GroupID = h.groupid(), .Schedule = ToKXDaySchedule(h.dayschedule())};
      },
      "Too many holiday scheduls for %d: %d > %d", schedule.id()));
  s.Name = schedule.name();
  // With neither daily nor weekly set, no day schedule is written and IsDaily keeps its
  // constructed value.
  if (schedule.has_daily()) {
    s.IsDaily = 1;
    s.SetDailySchedule(ToKXDailySchedule(schedule.daily()));
  } else if (schedule.has_weekly()) {
    s.SetWeeklySchedule(ToKXWeeklySchedule(schedule.weekly()));
  }
  return s;
}

data::KXHolidayGroup ToKXHolidayGroup(const api::HolidayGroup& group) {
  data::KXHolidayGroup g;
  g.ID = group.id();
  g.Name = group.name();
  // The clamp only guards the array bound. Callers run CheckHolidayGroups first, so n normally
  // equals holidays_size().
  const size_t n = std::min<size_t>(group.holidays_size(), data::kMaxHolidays);
  g.NumHolidays = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const api::Holiday& h = group.holidays(static_cast<int>(i));
    // Recurrence keeps its low 8 bits: 0x102 becomes 2.
    g.Holidays[i] = {.Date = h.date(), .Recurrence = static_cast<data::HolidayRecurrence>(h.recurrence() & 0xFF)};
  }
  return g;
}

api::ScheduleInfo ToScheduleInfo(const data::KXSchedule& schedule) {
  api::ScheduleInfo s;
  s.set_id(schedule.ID);
  // Device names may hold bytes that are not valid UTF-8, which a protobuf string field must not
  // carry.
  s.set_name(util::conv::ToValidUTF8(schedule.Name));
  // Any IsDaily other than 1 is read as weekly, and all kWeekDays day schedules are returned,
  // whatever they hold.
  if (schedule.IsDaily == 1) {
    const data::KXDailySchedule daily = schedule.GetDailySchedule();
    api::DailySchedule* d = s.mutable_daily();
    d->set_startdate(daily.StartDate);
    common::AddFirst(daily.Schedules, daily.NumDays, d->mutable_dayschedules(), ToDaySchedule);
  } else {
    common::AddFirst(schedule.GetWeeklySchedule().Schedules, data::kWeekDays, s.mutable_weekly()->mutable_dayschedules(),
             ToDaySchedule);
  }
  common::AddFirst(schedule.HolidaySchedules, schedule.NumHolidaySchedules, s.mutable_holidays(),
           [](const data::KXHolidaySchedule& h, api::HolidaySchedule* out) {
             out->set_groupid(h.GroupID);
             ToDaySchedule(h.Schedule, out->mutable_dayschedule());
           });
  return s;
}

api::HolidayGroup ToHolidayGroup(const data::KXHolidayGroup& group) {
  api::HolidayGroup g;
  g.set_id(group.ID);
  g.set_name(util::conv::ToValidUTF8(group.Name));
  common::AddFirst(group.Holidays, group.NumHolidays, g.mutable_holidays(), [](const data::KXHoliday& h, api::Holiday* out) {
    out->set_date(h.Date);
    out->set_recurrence(static_cast<api::HolidayRecurrence>(h.Recurrence));
  });
  return g;
}

}  // namespace gateway::service::schedule::impl

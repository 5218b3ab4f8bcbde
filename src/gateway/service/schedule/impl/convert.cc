#include "gateway/service/schedule/impl/convert.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "gateway/service/cut.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::service::schedule::impl {

namespace data = proto::command::schedule::data;
namespace api = ruvo::schedule;

namespace {

data::KXDaySchedule ToKXDaySchedule(const api::DaySchedule& day) {
  data::KXDaySchedule d;
  const size_t n = CutWithWarning(day.periods_size(), data::kMaxTimePeriods, "Too many time periods: %d > %d");
  d.NumPeriods = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const api::TimePeriod& p = day.periods(static_cast<int>(i));
    d.Periods[i] = {.StartTime = static_cast<int16_t>(p.starttime()), .EndTime = static_cast<int16_t>(p.endtime())};
  }
  return d;
}

// The first `n` day schedules of `days` into `out`.
template <size_t N>
void ToKXDays(const google::protobuf::RepeatedPtrField<api::DaySchedule>& days, size_t n,
              std::array<data::KXDaySchedule, N>& out) {
  for (size_t i = 0; i < n; ++i) {
    out[i] = ToKXDaySchedule(days[static_cast<int>(i)]);
  }
}

data::KXDailySchedule ToKXDailySchedule(const api::DailySchedule& daily) {
  data::KXDailySchedule d;
  d.StartDate = daily.startdate();
  const size_t n = CutWithWarning(daily.dayschedules_size(), data::kMaxDailySchedules, "Too many days for %d: %d > %d",
                                  daily.startdate());
  d.NumDays = static_cast<uint8_t>(n);
  ToKXDays(daily.dayschedules(), n, d.Schedules);
  return d;
}

data::KXWeeklySchedule ToKXWeeklySchedule(const api::WeeklySchedule& weekly) {
  data::KXWeeklySchedule w;
  const size_t n = CutWithWarning(weekly.dayschedules_size(), data::kWeekDays, "Too many days for weekly: %d > %d");
  ToKXDays(weekly.dayschedules(), n, w.Schedules);
  return w;
}

api::DaySchedule ToDaySchedule(const data::KXDaySchedule& day) {
  api::DaySchedule d;
  const size_t n = std::min<size_t>(day.NumPeriods, day.Periods.size());
  for (size_t i = 0; i < n; ++i) {
    api::TimePeriod* p = d.add_periods();
    p->set_starttime(day.Periods[i].StartTime);
    p->set_endtime(day.Periods[i].EndTime);
  }
  return d;
}

// The first `n` of `days` (n clamped to the array) into `out`.
template <size_t N>
void ToDays(const std::array<data::KXDaySchedule, N>& days, size_t n,
            google::protobuf::RepeatedPtrField<api::DaySchedule>* out) {
  for (size_t i = 0; i < std::min(n, N); ++i) {
    *out->Add() = ToDaySchedule(days[i]);
  }
}

}  // namespace

absl::Status CheckHolidayGroups(const google::protobuf::RepeatedPtrField<api::HolidayGroup>& groups) {
  for (const api::HolidayGroup& g : groups) {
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
  const size_t n = CutWithWarning(schedule.holidays_size(), data::kMaxHolidaySchedules,
                                  "Too many holiday scheduls for %d: %d > %d", schedule.id());
  s.NumHolidaySchedules = static_cast<uint8_t>(n);
  s.Name = schedule.name();
  if (schedule.has_daily()) {
    s.IsDaily = 1;
    s.SetDailySchedule(ToKXDailySchedule(schedule.daily()));
  } else if (schedule.has_weekly()) {
    s.SetWeeklySchedule(ToKXWeeklySchedule(schedule.weekly()));
  }
  for (size_t i = 0; i < n; ++i) {
    const api::HolidaySchedule& h = schedule.holidays(static_cast<int>(i));
    s.HolidaySchedules[i] = {.GroupID = h.groupid(), .Schedule = ToKXDaySchedule(h.dayschedule())};
  }
  return s;
}

data::KXHolidayGroup ToKXHolidayGroup(const api::HolidayGroup& group) {
  data::KXHolidayGroup g;
  g.ID = group.id();
  g.Name = group.name();
  const size_t n = std::min<size_t>(group.holidays_size(), data::kMaxHolidays);
  g.NumHolidays = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const api::Holiday& h = group.holidays(static_cast<int>(i));
    g.Holidays[i] = {.Date = h.date(), .Recurrence = static_cast<data::HolidayRecurrence>(h.recurrence() & 0xFF)};
  }
  return g;
}

api::ScheduleInfo ToScheduleInfo(const data::KXSchedule& schedule) {
  api::ScheduleInfo s;
  s.set_id(schedule.ID);
  s.set_name(util::conv::ToValidUTF8(schedule.Name));
  if (schedule.IsDaily == 1) {
    const data::KXDailySchedule daily = schedule.GetDailySchedule();
    api::DailySchedule* d = s.mutable_daily();
    d->set_startdate(daily.StartDate);
    ToDays(daily.Schedules, daily.NumDays, d->mutable_dayschedules());
  } else {
    ToDays(schedule.GetWeeklySchedule().Schedules, data::kWeekDays, s.mutable_weekly()->mutable_dayschedules());
  }
  const size_t n = std::min<size_t>(schedule.NumHolidaySchedules, schedule.HolidaySchedules.size());
  for (size_t i = 0; i < n; ++i) {
    api::HolidaySchedule* h = s.add_holidays();
    h->set_groupid(schedule.HolidaySchedules[i].GroupID);
    *h->mutable_dayschedule() = ToDaySchedule(schedule.HolidaySchedules[i].Schedule);
  }
  return s;
}

api::HolidayGroup ToHolidayGroup(const data::KXHolidayGroup& group) {
  api::HolidayGroup g;
  g.set_id(group.ID);
  g.set_name(util::conv::ToValidUTF8(group.Name));
  const size_t n = std::min<size_t>(group.NumHolidays, group.Holidays.size());
  for (size_t i = 0; i < n; ++i) {
    api::Holiday* h = g.add_holidays();
    h->set_date(group.Holidays[i].Date);
    h->set_recurrence(static_cast<api::HolidayRecurrence>(group.Holidays[i].Recurrence));
  }
  return g;
}

}  // namespace gateway::service::schedule::impl

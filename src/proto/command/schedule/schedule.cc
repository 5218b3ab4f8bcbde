/*
 * Validates decoded schedule and holiday-group records by comparing each declared count with the
 * size of the array it describes, using recordlist::CheckCount. The first mismatch is returned and
 * the checks after it are skipped. GetScheduleHandler builds, on first use, the one handler that
 * pairs these checks with the schedule and holiday-group record kinds over the process-wide
 * asynchronous transport.
 */
#include "proto/command/schedule/schedule.h"

#include <span>

#include "proto/command/recordlist/check.h"

namespace proto::command::schedule {
namespace {

using recordlist::CheckCount;

absl::Status CheckDays(std::span<const data::KXDaySchedule> days) {
  for (const data::KXDaySchedule& day : days) {
    // Each day's NumPeriods must match its Periods array. The first failing day ends the walk.
    if (absl::Status s = CheckCount("NumPeriods", day.NumPeriods, day.Periods.size()); !s.ok()) {
      return s;
    }
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status CheckSchedule(const data::KXSchedule& schedule) {
  if (absl::Status s = CheckCount("NumHolidaySchedules", schedule.NumHolidaySchedules,
                                  schedule.HolidaySchedules.size());
      !s.ok()) {
    return s;
  }
  for (const data::KXHolidaySchedule& holiday : schedule.HolidaySchedules) {
    // A holiday schedule holds one day schedule rather than an array, so it is viewed as a
    // one-element span to reuse CheckDays.
    if (absl::Status s = CheckDays(std::span(&holiday.Schedule, 1)); !s.ok()) {
      return s;
    }
  }
  // Only IsDaily 1 selects the daily form, and any other value falls to the weekly form. Only the
  // daily form carries its own day count, which is checked before its days.
  if (schedule.IsDaily == 1) {
    const data::KXDailySchedule daily = schedule.GetDailySchedule();
    if (absl::Status s = CheckCount("NumDays", daily.NumDays, daily.Schedules.size()); !s.ok()) {
      return s;
    }
    return CheckDays(daily.Schedules);
  }
  return CheckDays(schedule.GetWeeklySchedule().Schedules);
}

absl::Status CheckHolidayGroup(const data::KXHolidayGroup& group) {
  return CheckCount("NumHolidays", group.NumHolidays, group.Holidays.size());
}

DefaultScheduleHandler& GetScheduleHandler() {
  // Built once on the first call and never deleted, so the reference stays valid until the process
  // ends.
  static auto* handler = new DefaultScheduleHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::schedule

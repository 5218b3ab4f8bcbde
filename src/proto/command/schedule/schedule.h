#pragma once

// The schedule command handler: schedules and holiday groups as record lists
// (see proto/command/recordlist/record_list.h), each on one device or on many.
// A read refuses a record with a count beyond its array: more than 5 periods
// in any day schedule it uses (the 7 weekly days or the 90 daily days, as
// IsDaily selects, and the 4 holiday schedules), more than 90 daily days,
// more than 4 holiday schedules or more than 128 holidays.

#include "absl/status/status.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/recordlist/record_list.h"
#include "proto/command/schedule/data/schedule.h"

namespace proto::command::schedule {

absl::Status CheckSchedule(const data::KXSchedule& schedule);
absl::Status CheckHolidayGroup(const data::KXHolidayGroup& group);

using proto::packet::Command;
using recordlist::RecordKind;

inline constexpr RecordKind<data::KXSchedule> kScheduleKind{
    .list = {.set = Command::KX_CMD_SET_SCHEDULE,
             .get = Command::KX_CMD_GET_SCHEDULE,
             .del = Command::KX_CMD_DEL_SCHEDULE,
             .read_failure = "Cannot get schedule",
             .bad_data = "Invalid schedule list data",
             .count_label = "Schedule list"},
    .check = CheckSchedule};
inline constexpr RecordKind<data::KXHolidayGroup> kHolidayGroupKind{
    .list = {.set = Command::KX_CMD_SET_HOLIDAY_GROUP,
             .get = Command::KX_CMD_GET_HOLIDAY_GROUP,
             .del = Command::KX_CMD_DEL_HOLIDAY_GROUP,
             .read_failure = "Cannot get holiday group",
             .bad_data = "Invalid holiday group list data",
             .count_label = "Holiday group list",
             .count_level = util::log::kTrace},
    .check = CheckHolidayGroup};

// The two lists over one transport; stateless, shared by every caller.
class DefaultScheduleHandler final {
 public:
  explicit DefaultScheduleHandler(packet::AsyncCmdHandler& async_handler)
      : schedules(async_handler, kScheduleKind), holidayGroups(async_handler, kHolidayGroupKind) {}

  const recordlist::RecordListHandler<data::KXSchedule> schedules;
  const recordlist::RecordListHandler<data::KXHolidayGroup> holidayGroups;
};

// The process-wide handler over the process-wide transport.
DefaultScheduleHandler& GetScheduleHandler();

}  // namespace proto::command::schedule

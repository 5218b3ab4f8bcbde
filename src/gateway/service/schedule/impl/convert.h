#pragma once

// Schedule API messages to device records and back. Over-long lists of
// periods (5), days (90 daily, 7 weekly) and holiday schedules (4) are cut
// with a warning; holiday groups are checked first (CheckHolidayGroups) and
// never cut. Times keep their low 16 bits as signed numbers, recurrences
// their low 8 bits. Names read from a device become valid UTF-8.

#include "absl/status/status.h"
#include "google/protobuf/repeated_ptr_field.h"
#include "orvelin/service/schedule/schedule.pb.h"
#include "proto/command/schedule/data/schedule.h"

namespace gateway::service::schedule::impl {

// Status 3 "Too many holidays for <ID>: <n> > 128" for the first group of
// more than 128 holidays, logged at error level.
absl::Status CheckHolidayGroups(const google::protobuf::RepeatedPtrField<ruvo::schedule::HolidayGroup>& groups);

proto::command::schedule::data::KXSchedule ToKXSchedule(const ruvo::schedule::ScheduleInfo& schedule);
// For a group that passed CheckHolidayGroups.
proto::command::schedule::data::KXHolidayGroup ToKXHolidayGroup(const ruvo::schedule::HolidayGroup& group);

ruvo::schedule::ScheduleInfo ToScheduleInfo(const proto::command::schedule::data::KXSchedule& schedule);
ruvo::schedule::HolidayGroup ToHolidayGroup(const proto::command::schedule::data::KXHolidayGroup& group);

}  // namespace gateway::service::schedule::impl

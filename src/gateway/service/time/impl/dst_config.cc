/*
 * Converts daylight-saving schedules between the API message and the device record. CheckDSTConfig
 * rejects more than kMaxDSTSchedules schedules. Both converters also clamp the count to that
 * limit, so neither a request that skipped the check nor a device record reporting too many
 * schedules can index past Schedules. Each start and end week time is copied field by field with
 * narrowing casts.
 */
#include "gateway/service/time/impl/dst_config.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "absl/strings/str_format.h"
#include "util/err/error.h"

namespace gateway::service::time::impl {
namespace {

data::KXWeekTime ToKXWeekTime(const api::WeekTime& t) {
  data::KXWeekTime out;
  // There is no range check, so out-of-range values wrap: an hour of 300 is stored as 44.
  out.Year = static_cast<uint16_t>(t.year());
  out.Month = static_cast<uint8_t>(t.month());
  // The low byte is kept as two's complement, so 255 is stored as -1.
  out.Ordinal = static_cast<int8_t>(static_cast<uint8_t>(t.ordinal()));
  out.Weekday = static_cast<uint8_t>(t.weekday());
  out.Hour = static_cast<uint8_t>(t.hour());
  out.Minute = static_cast<uint8_t>(t.minute());
  out.Second = static_cast<uint8_t>(t.second());
  return out;
}

void ToWeekTime(const data::KXWeekTime& t, api::WeekTime& out) {
  out.set_year(t.Year);
  out.set_month(static_cast<api::Month>(t.Month));
  // The signed byte goes back unchanged, so a stored -1 reads as the enum number -1, not 255.
  out.set_ordinal(static_cast<api::Ordinal>(t.Ordinal));
  out.set_weekday(static_cast<api::Weekday>(t.Weekday));
  out.set_hour(t.Hour);
  out.set_minute(t.Minute);
  out.set_second(t.Second);
}

}  // namespace

absl::Status CheckDSTConfig(const api::DSTConfig& config) {
  // The limit is cast to int so that the comparison with the protobuf size stays signed.
  if (config.schedules_size() > static_cast<int>(data::kMaxDSTSchedules)) {
    return util::err::Error(
        absl::StrFormat("Too many DST schedules: %d > %d", config.schedules_size(), data::kMaxDSTSchedules));
  }
  return absl::OkStatus();
}

data::KXDSTConfig ConvertToKXDSTConfig(const api::DSTConfig& config) {
  data::KXDSTConfig out;
  const size_t n = std::min<size_t>(config.schedules_size(), data::kMaxDSTSchedules);
  // NumSchedules records exactly how many Schedules places were filled.
  out.NumSchedules = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const api::DSTSchedule& s = config.schedules(static_cast<int>(i));
    out.Schedules[i].StartTime = ToKXWeekTime(s.starttime());
    out.Schedules[i].EndTime = ToKXWeekTime(s.endtime());
    out.Schedules[i].TimeOffset = s.timeoffset();
  }
  return out;
}

api::DSTConfig ConvertToDSTConfig(const data::KXDSTConfig& config) {
  api::DSTConfig out;
  // A device record reporting 200 schedules still yields at most kMaxDSTSchedules entries.
  const size_t n = std::min<size_t>(config.NumSchedules, data::kMaxDSTSchedules);
  for (size_t i = 0; i < n; ++i) {
    api::DSTSchedule* s = out.add_schedules();
    ToWeekTime(config.Schedules[i].StartTime, *s->mutable_starttime());
    ToWeekTime(config.Schedules[i].EndTime, *s->mutable_endtime());
    s->set_timeoffset(config.Schedules[i].TimeOffset);
  }
  return out;
}

}  // namespace gateway::service::time::impl

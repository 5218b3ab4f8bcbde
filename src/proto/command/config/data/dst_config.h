#pragma once

// The daylight-saving block (mask 0x40000000 of the plain pair): up to two
// periods, each a start and an end in week-of-month form and the clock
// offset applied in between. A write replaces the whole record: reserved
// bytes go out as zeros and are skipped on reading.

#include <array>
#include <cstdint>

#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

inline constexpr uint32_t kDSTConfigMask = 0x40000000;
// The record's slots; NumSchedules may claim more.
inline constexpr size_t kMaxDSTSchedules = 2;

// A moment as "the <Ordinal> <Weekday> of <Month> <Year>, at Hour:Minute:Second".
// The numbers are those of ruvo.time's Month, Ordinal and Weekday; Ordinal
// -1 (0xFF) is the last such weekday of the month.
struct KXWeekTime {
  uint16_t Year = 0;
  uint8_t Month = 0;    // 0 January .. 11 December
  int8_t Ordinal = 0;   // 0 first .. 9 tenth, -1 last
  uint8_t Weekday = 0;  // 0 Sunday .. 6 Saturday
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;

  bool operator==(const KXWeekTime&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Year", &KXWeekTime::Year), util::conv::Field("Month", &KXWeekTime::Month),
      util::conv::Field("Ordinal", &KXWeekTime::Ordinal), util::conv::Field("Weekday", &KXWeekTime::Weekday),
      util::conv::Field("Hour", &KXWeekTime::Hour), util::conv::Field("Minute", &KXWeekTime::Minute),
      util::conv::Field("Second", &KXWeekTime::Second));
};
static_assert(util::conv::WireSize<KXWeekTime>() == 8);

// One period, 24 bytes.
struct KXDSTSchedule {
  KXWeekTime StartTime;
  KXWeekTime EndTime;
  int32_t TimeOffset = 0;  // seconds added to the clock during the period

  bool operator==(const KXDSTSchedule&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("StartTime", &KXDSTSchedule::StartTime), util::conv::Field("EndTime", &KXDSTSchedule::EndTime),
      util::conv::Field("TimeOffset", &KXDSTSchedule::TimeOffset), util::conv::Reserved(4));
};
static_assert(util::conv::WireSize<KXDSTSchedule>() == 24);

// Block 0x40000000, 80 bytes; the first NumSchedules slots are in use.
struct KXDSTConfig {
  uint8_t NumSchedules = 0;
  std::array<KXDSTSchedule, kMaxDSTSchedules> Schedules{};

  bool operator==(const KXDSTConfig&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("NumSchedules", &KXDSTConfig::NumSchedules), util::conv::Reserved(31),
                         util::conv::Field("Schedules", &KXDSTConfig::Schedules));
};
static_assert(util::conv::WireSize<KXDSTConfig>() == 80);

}  // namespace proto::command::config::data

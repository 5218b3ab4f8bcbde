#pragma once

// The time records of access control: day plans of up to five periods,
// weekly (7 day plans) and daily (up to 90 dated day plans) schedules, the
// schedule record whose ScheduleData is a union of the two, and holiday
// groups of up to 128 holidays. Count fields are bytes that a device may fill
// beyond their arrays; the schedule command handler refuses such records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/conv/record.h"

namespace proto::command::schedule::data {

using util::conv::FormatValue;

inline constexpr std::size_t kNameSize = 144;
inline constexpr std::size_t kMaxTimePeriods = 5;
inline constexpr std::size_t kWeekDays = 7;
inline constexpr std::size_t kMaxDailySchedules = 90;
inline constexpr std::size_t kMaxHolidaySchedules = 4;
inline constexpr std::size_t kMaxHolidays = 128;

// The numbers of the API's HolidayRecurrence.
enum class HolidayRecurrence : uint8_t { DO_NOT_RECUR = 0, RECUR_YEARLY = 1, RECUR_MONTHLY = 2, RECUR_WEEKLY = 3 };

struct KXTimePeriod {
  int16_t StartTime = 0;
  int16_t EndTime = 0;

  bool operator==(const KXTimePeriod&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("StartTime", &KXTimePeriod::StartTime),
                                                     util::conv::Field("EndTime", &KXTimePeriod::EndTime));
};
static_assert(util::conv::WireSize<KXTimePeriod>() == 4);

struct KXDaySchedule {
  uint8_t NumPeriods = 0;
  std::array<KXTimePeriod, kMaxTimePeriods> Periods{};

  bool operator==(const KXDaySchedule&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("NumPeriods", &KXDaySchedule::NumPeriods), util::conv::Reserved(3),
                         util::conv::Field("Periods", &KXDaySchedule::Periods));
};
static_assert(util::conv::WireSize<KXDaySchedule>() == 24);

struct KXWeeklySchedule {
  std::array<KXDaySchedule, kWeekDays> Schedules{};

  bool operator==(const KXWeeklySchedule&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Schedules", &KXWeeklySchedule::Schedules));
};
static_assert(util::conv::WireSize<KXWeeklySchedule>() == 168);

struct KXDailySchedule {
  uint32_t StartDate = 0;
  uint8_t NumDays = 0;
  std::array<KXDaySchedule, kMaxDailySchedules> Schedules{};

  bool operator==(const KXDailySchedule&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("StartDate", &KXDailySchedule::StartDate), util::conv::Field("NumDays", &KXDailySchedule::NumDays),
      util::conv::Reserved(3), util::conv::Field("Schedules", &KXDailySchedule::Schedules));
};
static_assert(util::conv::WireSize<KXDailySchedule>() == 2168);

struct KXHolidaySchedule {
  uint32_t GroupID = 0;
  KXDaySchedule Schedule;

  bool operator==(const KXHolidaySchedule&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("GroupID", &KXHolidaySchedule::GroupID),
                                                     util::conv::Field("Schedule", &KXHolidaySchedule::Schedule));
};
static_assert(util::conv::WireSize<KXHolidaySchedule>() == 28);

inline constexpr std::size_t kScheduleDataSize = util::conv::WireSize<KXDailySchedule>();

struct KXSchedule {
  uint32_t ID = 0;
  std::string Name;
  uint8_t IsDaily = 0;  // 1: ScheduleData holds a daily schedule; any other value: weekly
  uint8_t NumHolidaySchedules = 0;
  // Union: a KXDailySchedule (all bytes) or a KXWeeklySchedule (the first 168
  // bytes, the rest zero in a record the gateway builds).
  std::array<uint8_t, kScheduleDataSize> ScheduleData{};
  std::array<KXHolidaySchedule, kMaxHolidaySchedules> HolidaySchedules{};

  bool operator==(const KXSchedule&) const = default;

  // The two views of ScheduleData, whatever IsDaily says (the caller chooses
  // by IsDaily and sets it). The weekly setter writes only the first 168
  // bytes; the daily one all of them.
  KXWeeklySchedule GetWeeklySchedule() const { return util::conv::DecodeFrom<KXWeeklySchedule>(ScheduleData); }
  void SetWeeklySchedule(const KXWeeklySchedule& weekly) { util::conv::EncodeInto(ScheduleData, weekly); }
  KXDailySchedule GetDailySchedule() const { return util::conv::DecodeFrom<KXDailySchedule>(ScheduleData); }
  void SetDailySchedule(const KXDailySchedule& daily) { util::conv::EncodeInto(ScheduleData, daily); }

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ID", &KXSchedule::ID), util::conv::Text("Name", &KXSchedule::Name, kNameSize),
      util::conv::Field("IsDaily", &KXSchedule::IsDaily),
      util::conv::Field("NumHolidaySchedules", &KXSchedule::NumHolidaySchedules), util::conv::Reserved(2),
      util::conv::Field("ScheduleData", &KXSchedule::ScheduleData),
      util::conv::Field("HolidaySchedules", &KXSchedule::HolidaySchedules));
};
static_assert(util::conv::WireSize<KXSchedule>() == 2432);

struct KXHoliday {
  uint32_t Date = 0;
  HolidayRecurrence Recurrence = HolidayRecurrence::DO_NOT_RECUR;

  bool operator==(const KXHoliday&) const = default;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Date", &KXHoliday::Date),
                         util::conv::Field("Recurrence", &KXHoliday::Recurrence), util::conv::Reserved(3));
};
static_assert(util::conv::WireSize<KXHoliday>() == 8);

struct KXHolidayGroup {
  uint32_t ID = 0;
  std::string Name;
  uint8_t NumHolidays = 0;
  std::array<KXHoliday, kMaxHolidays> Holidays{};

  bool operator==(const KXHolidayGroup&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ID", &KXHolidayGroup::ID), util::conv::Text("Name", &KXHolidayGroup::Name, kNameSize),
      util::conv::Field("NumHolidays", &KXHolidayGroup::NumHolidays), util::conv::Reserved(3),
      util::conv::Field("Holidays", &KXHolidayGroup::Holidays));
};
static_assert(util::conv::WireSize<KXHolidayGroup>() == 1176);

}  // namespace proto::command::schedule::data

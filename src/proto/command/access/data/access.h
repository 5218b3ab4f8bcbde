#pragma once

// The access records a device keeps in lists: access groups (which access
// levels their members may use), access levels (doors paired with schedules)
// and floor levels (lift floors paired with schedules). Names are 144-byte
// text fields; every count field is one byte while its array holds 128
// entries, so a count read from a device may exceed its array (the access
// command handler refuses such records).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/conv/record.h"

namespace proto::command::access::data {

using util::conv::FormatValue;

inline constexpr std::size_t kNameSize = 144;
inline constexpr std::size_t kMaxLevelsInGroup = 128;
inline constexpr std::size_t kMaxSchedulesInLevel = 128;

struct KXAccessGroup {
  uint32_t ID = 0;
  std::string Name;
  uint8_t NumAccessLevels = 0;
  std::array<uint32_t, kMaxLevelsInGroup> AccessLevels{};

  bool operator==(const KXAccessGroup&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ID", &KXAccessGroup::ID), util::conv::Text("Name", &KXAccessGroup::Name, kNameSize),
      util::conv::Field("NumAccessLevels", &KXAccessGroup::NumAccessLevels), util::conv::Reserved(3),
      util::conv::Field("AccessLevels", &KXAccessGroup::AccessLevels));
};
static_assert(util::conv::WireSize<KXAccessGroup>() == 664);

struct KXDoorSchedule {
  uint32_t DoorID = 0;
  uint32_t ScheduleID = 0;

  bool operator==(const KXDoorSchedule&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("DoorID", &KXDoorSchedule::DoorID),
                                                     util::conv::Field("ScheduleID", &KXDoorSchedule::ScheduleID));
};
static_assert(util::conv::WireSize<KXDoorSchedule>() == 8);

struct KXAccessLevel {
  uint32_t ID = 0;
  std::string Name;
  uint8_t NumDoorSchedules = 0;
  std::array<KXDoorSchedule, kMaxSchedulesInLevel> DoorSchedules{};

  bool operator==(const KXAccessLevel&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ID", &KXAccessLevel::ID), util::conv::Text("Name", &KXAccessLevel::Name, kNameSize),
      util::conv::Field("NumDoorSchedules", &KXAccessLevel::NumDoorSchedules), util::conv::Reserved(3),
      util::conv::Field("DoorSchedules", &KXAccessLevel::DoorSchedules));
};
static_assert(util::conv::WireSize<KXAccessLevel>() == 1176);

struct KXFloorSchedule {
  uint32_t LiftID = 0;
  uint16_t FloorIndex = 0;
  uint32_t ScheduleID = 0;

  bool operator==(const KXFloorSchedule&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("LiftID", &KXFloorSchedule::LiftID), util::conv::Field("FloorIndex", &KXFloorSchedule::FloorIndex),
      util::conv::Reserved(2), util::conv::Field("ScheduleID", &KXFloorSchedule::ScheduleID));
};
static_assert(util::conv::WireSize<KXFloorSchedule>() == 12);

struct KXFloorLevel {
  uint32_t ID = 0;
  std::string Name;
  uint8_t NumFloorSchedules = 0;
  std::array<KXFloorSchedule, kMaxSchedulesInLevel> FloorSchedules{};

  bool operator==(const KXFloorLevel&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ID", &KXFloorLevel::ID), util::conv::Text("Name", &KXFloorLevel::Name, kNameSize),
      util::conv::Field("NumFloorSchedules", &KXFloorLevel::NumFloorSchedules), util::conv::Reserved(3),
      util::conv::Field("FloorSchedules", &KXFloorLevel::FloorSchedules));
};
static_assert(util::conv::WireSize<KXFloorLevel>() == 1688);

}  // namespace proto::command::access::data

#pragma once

// The lift lock zone as a device stores it: one fixed-size record of 8936
// bytes naming up to 32 lifts with up to 256 one-byte floor indexes each, the
// lock and unlock schedules, five alarm actions and the bypass and unlock
// groups.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "proto/command/zone/data/zone.h"
#include "util/conv/record.h"

namespace proto::command::zone::data {

inline constexpr std::size_t kMaxLiftLockLifts = 32;
inline constexpr std::size_t kMaxLiftLockFloors = 256;
inline constexpr std::size_t kMaxLiftLockGroups = 16;

// The floors of one lift in a zone, 264 bytes.
struct KXZoneLiftFloors {
  uint32_t LiftID = 0;
  uint16_t NumFloors = 0;  // valid entries of FloorIndex
  std::array<uint8_t, kMaxLiftLockFloors> FloorIndex{};

  bool operator==(const KXZoneLiftFloors&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("LiftID", &KXZoneLiftFloors::LiftID),
                                                     util::conv::Field("NumFloors", &KXZoneLiftFloors::NumFloors),
                                                     util::conv::Reserved(2),
                                                     util::conv::Field("FloorIndex", &KXZoneLiftFloors::FloorIndex));
};
static_assert(util::conv::WireSize<KXZoneLiftFloors>() == 264);

// 8936 bytes. An alarm slot whose action's DeviceID is 0 is unused.
struct KXLiftLockUnlockZone {
  uint32_t ZoneID = 0;
  std::string Name;
  uint32_t LockScheduleID = 0;    // the API's activate schedule
  uint32_t UnlockScheduleID = 0;  // the API's deactivate schedule
  uint8_t NumLifts = 0;
  uint8_t NumBypassGroups = 0;
  uint8_t NumUnlockGroups = 0;
  uint8_t Disabled = 0;  // 1: disabled
  uint8_t Alarmed = 0;   // 1: alarmed
  std::array<KXAction, kMaxAlarms> Alarm{};
  std::array<KXZoneLiftFloors, kMaxLiftLockLifts> LiftFloors{};
  std::array<uint32_t, kMaxLiftLockGroups> BypassGroupIDs{};
  std::array<uint32_t, kMaxLiftLockGroups> UnlockGroupIDs{};

  bool operator==(const KXLiftLockUnlockZone&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ZoneID", &KXLiftLockUnlockZone::ZoneID),
      util::conv::Text("Name", &KXLiftLockUnlockZone::Name, kNameSize),
      util::conv::Field("LockScheduleID", &KXLiftLockUnlockZone::LockScheduleID),
      util::conv::Field("UnlockScheduleID", &KXLiftLockUnlockZone::UnlockScheduleID),
      util::conv::Field("NumLifts", &KXLiftLockUnlockZone::NumLifts),
      util::conv::Field("NumBypassGroups", &KXLiftLockUnlockZone::NumBypassGroups),
      util::conv::Field("NumUnlockGroups", &KXLiftLockUnlockZone::NumUnlockGroups), util::conv::Reserved(1),
      util::conv::Field("Disabled", &KXLiftLockUnlockZone::Disabled),
      util::conv::Field("Alarmed", &KXLiftLockUnlockZone::Alarmed), util::conv::Reserved(6),
      util::conv::Field("Alarm", &KXLiftLockUnlockZone::Alarm), util::conv::Reserved(32),
      util::conv::Field("LiftFloors", &KXLiftLockUnlockZone::LiftFloors),
      util::conv::Field("BypassGroupIDs", &KXLiftLockUnlockZone::BypassGroupIDs),
      util::conv::Field("UnlockGroupIDs", &KXLiftLockUnlockZone::UnlockGroupIDs));
};
static_assert(util::conv::WireSize<KXLiftLockUnlockZone>() == 8936);

// Fails when a count of a decoded record exceeds the array it counts:
// NumLifts above 32, NumFloors above 256 in one of the lifts in use, or
// NumBypassGroups or NumUnlockGroups above 16.
absl::Status CheckLiftLockZone(const KXLiftLockUnlockZone& zone);

}  // namespace proto::command::zone::data

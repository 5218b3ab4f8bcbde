#pragma once

// The scheduled lock zone record (616 bytes): up to 32 doors locked and
// unlocked by two schedules, 16 bypass and 16 unlock groups and five alarm
// actions. Disabled comes before Alarmed here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/command/zone/data/zone.h"

namespace proto::command::zone::data {

inline constexpr std::size_t kMaxLockDoors = 32;
inline constexpr std::size_t kMaxLockGroups = 16;

struct KXScheduledLockUnlockZone {
  uint32_t ZoneID = 0;
  std::string Name;
  uint32_t LockScheduleID = 0;
  uint32_t UnlockScheduleID = 0;
  uint8_t NumDoors = 0;         // the three counts may exceed their arrays
  uint8_t NumBypassGroups = 0;  // in a record read from a device
  uint8_t NumUnlockGroups = 0;
  uint8_t BidirectionalLock = 0;
  uint8_t Disabled = 0;
  uint8_t Alarmed = 0;
  std::array<KXAction, kMaxAlarms> Alarm{};  // DeviceID 0: an empty slot
  std::array<uint32_t, kMaxLockDoors> DoorIDs{};
  std::array<uint32_t, kMaxLockGroups> BypassGroupIDs{};
  std::array<uint32_t, kMaxLockGroups> UnlockGroupIDs{};

  bool operator==(const KXScheduledLockUnlockZone&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ZoneID", &KXScheduledLockUnlockZone::ZoneID),
      util::conv::Text("Name", &KXScheduledLockUnlockZone::Name, kNameSize),
      util::conv::Field("LockScheduleID", &KXScheduledLockUnlockZone::LockScheduleID),
      util::conv::Field("UnlockScheduleID", &KXScheduledLockUnlockZone::UnlockScheduleID),
      util::conv::Field("NumDoors", &KXScheduledLockUnlockZone::NumDoors),
      util::conv::Field("NumBypassGroups", &KXScheduledLockUnlockZone::NumBypassGroups),
      util::conv::Field("NumUnlockGroups", &KXScheduledLockUnlockZone::NumUnlockGroups),
      util::conv::Field("BidirectionalLock", &KXScheduledLockUnlockZone::BidirectionalLock),
      util::conv::Field("Disabled", &KXScheduledLockUnlockZone::Disabled),
      util::conv::Field("Alarmed", &KXScheduledLockUnlockZone::Alarmed), util::conv::Reserved(6),
      util::conv::Field("Alarm", &KXScheduledLockUnlockZone::Alarm), util::conv::Reserved(32),
      util::conv::Field("DoorIDs", &KXScheduledLockUnlockZone::DoorIDs),
      util::conv::Field("BypassGroupIDs", &KXScheduledLockUnlockZone::BypassGroupIDs),
      util::conv::Field("UnlockGroupIDs", &KXScheduledLockUnlockZone::UnlockGroupIDs));
};
static_assert(util::conv::WireSize<KXScheduledLockUnlockZone>() == 616);

}  // namespace proto::command::zone::data

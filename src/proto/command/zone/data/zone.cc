/*
 * Turns zone type and zone status numbers into names for log lines, falling back to the number
 * itself.
 */
#include "proto/command/zone/data/zone.h"

#include <array>

#include "absl/strings/str_cat.h"
#include "proto/packet/name_table.h"

namespace proto::command::zone::data {
namespace {

using proto::packet::NameEntry;

// Lift lock (6) has no entry here, so ZoneTypeName(6) yields "ZoneType(6)".
constexpr auto kZoneTypeNames = proto::packet::SortedNameTable(std::array<NameEntry<uint8_t>, 6>{{
    {kZoneAPB, "KX_ZONE_APB"},
    {kZoneTimedAPB, "KX_ZONE_TIMED_APB"},
    {kZoneFireAlarm, "KX_ZONE_FIRE_ALARM"},
    {kZoneScheduledLock, "KX_ZONE_SCHEDULED_LOCK_UNLOCK"},
    {kZoneIntrusionAlarm, "KX_ZONE_INTRUSION_ALARM"},
    {kZoneInterlock, "KX_ZONE_INTERLOCK_ALARM"},
}});

// Only single values are named; a status of 3 gives "ZoneStatus(3)".
constexpr auto kZoneStatusNames = proto::packet::SortedNameTable(std::array<NameEntry<uint8_t>, 5>{{
    {0, "KX_ZONE_STATUS_NORMAL"},
    {1, "KX_ZONE_STATUS_ALARM"},
    {2, "KX_ZONE_STATUS_SCHEDULED_LOCKED"},
    {4, "KX_ZONE_STATUS_SCHEDULED_UNLOCKED"},
    {8, "KX_ZONE_STATUS_ARM"},
}});

}  // namespace

std::string ZoneTypeName(uint8_t type) {
  if (auto name = proto::packet::FindName(kZoneTypeNames, type)) {
    return std::string(*name);
  }
  // The int cast makes StrCat print the number rather than a character.
  return absl::StrCat("ZoneType(", static_cast<int>(type), ")");
}

std::string ZoneStatusName(uint8_t status) {
  if (auto name = proto::packet::FindName(kZoneStatusNames, status)) {
    return std::string(*name);
  }
  return absl::StrCat("ZoneStatus(", static_cast<int>(status), ")");
}

}  // namespace proto::command::zone::data

/*
 * Checks a decoded lift lock zone's counts against the fixed arrays they index.
 */
#include "proto/command/zone/data/lift_lock.h"

#include "proto/command/recordlist/check.h"

namespace proto::command::zone::data {

using proto::command::recordlist::CheckCount;

absl::Status CheckLiftLockZone(const KXLiftLockUnlockZone& zone) {
  // NumLifts is checked first so that the loop below reads LiftFloors only within its 32 entries.
  if (absl::Status s = CheckCount("NumLifts", zone.NumLifts, kMaxLiftLockLifts); !s.ok()) {
    return s;
  }
  for (std::size_t i = 0; i < zone.NumLifts; ++i) {
    if (absl::Status s = CheckCount("NumFloors", zone.LiftFloors[i].NumFloors, kMaxLiftLockFloors); !s.ok()) {
      return s;
    }
  }
  if (absl::Status s = CheckCount("NumBypassGroups", zone.NumBypassGroups, kMaxLiftLockGroups); !s.ok()) {
    return s;
  }
  return CheckCount("NumUnlockGroups", zone.NumUnlockGroups, kMaxLiftLockGroups);
}

}  // namespace proto::command::zone::data

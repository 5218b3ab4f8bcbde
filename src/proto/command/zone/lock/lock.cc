/*
 * Read-side count check of a scheduled lock zone.
 */
#include "proto/command/zone/lock/lock.h"

#include "proto/command/recordlist/check.h"

namespace proto::command::zone {

using recordlist::CheckCount;

absl::Status CheckScheduledLockZone(const data::KXScheduledLockUnlockZone& zone) {
  // Each count is one byte and can reach 255, while its array holds 32 or 16 entries; for example,
  // a NumDoors of 40 fails here.
  if (absl::Status s = CheckCount("NumDoors", zone.NumDoors, zone.DoorIDs.size()); !s.ok()) {
    return s;
  }
  if (absl::Status s = CheckCount("NumBypassGroups", zone.NumBypassGroups, zone.BypassGroupIDs.size()); !s.ok()) {
    return s;
  }
  return CheckCount("NumUnlockGroups", zone.NumUnlockGroups, zone.UnlockGroupIDs.size());
}

}  // namespace proto::command::zone

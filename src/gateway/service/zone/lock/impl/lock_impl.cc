/*
 * Converts between the LockZone API's ZoneInfo and the device's scheduled lock zone record.
 * ZoneImpl's Add runs ToRecord on each requested zone after the limits pass, and Get runs
 * FromRecord on each record the device returns.
 */
#include "gateway/service/zone/lock/impl/lock_impl.h"

namespace gateway::service::zone::lock::impl {

namespace api = ::ruvo::lock_zone;

// Flags are stored as the bytes 1 or 0, and the three ID lists take their counts from what
// ToIdArray returns.
data::KXScheduledLockUnlockZone LockService::ToRecord(const api::ZoneInfo& zone) {
  data::KXScheduledLockUnlockZone z;
  z.ZoneID = zone.zoneid();
  z.Name = zone.name();
  z.LockScheduleID = zone.lockscheduleid();
  z.UnlockScheduleID = zone.unlockscheduleid();
  z.BidirectionalLock = zone.bidirectionallock() ? 1 : 0;
  z.Disabled = zone.disabled() ? 1 : 0;
  z.Alarmed = zone.alarmed() ? 1 : 0;
  z.NumDoors = ToIdArray(zone.doorids(), z.DoorIDs);
  ToAlarmSlots(zone.actions(), z.Alarm);
  z.NumBypassGroups = ToIdArray(zone.bypassgroupids(), z.BypassGroupIDs);
  z.NumUnlockGroups = ToIdArray(zone.unlockgroupids(), z.UnlockGroupIDs);
  return z;
}

api::ZoneInfo LockService::FromRecord(const data::KXScheduledLockUnlockZone& record) {
  api::ZoneInfo z;
  z.set_zoneid(record.ZoneID);
  z.set_name(FromName(record.Name));
  z.set_lockscheduleid(record.LockScheduleID);
  z.set_unlockscheduleid(record.UnlockScheduleID);
  // Only exactly 1 reads as true: a stored byte of 2 comes back as false.
  z.set_bidirectionallock(record.BidirectionalLock == 1);
  z.set_disabled(record.Disabled == 1);
  z.set_alarmed(record.Alarmed == 1);
  // Each list is rebuilt from its array together with the record's own count field.
  FromIdArray(record.DoorIDs, record.NumDoors, z.mutable_doorids());
  FromAlarmSlots(record.Alarm, z.mutable_actions());
  FromIdArray(record.BypassGroupIDs, record.NumBypassGroups, z.mutable_bypassgroupids());
  FromIdArray(record.UnlockGroupIDs, record.NumUnlockGroups, z.mutable_unlockgroupids());
  return z;
}

}  // namespace gateway::service::zone::lock::impl

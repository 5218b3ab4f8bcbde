/*
 * Converts lift lock/unlock zones between the API message and the fixed device record. A zone
 * holds lifts, each with its own list of floor indexes, plus alarm slots and bypass and unlock
 * group IDs. Every list is clamped to its array on write, and each stored count is clamped again
 * on read.
 */
#include "gateway/service/zone/lift/impl/lift_impl.h"

#include <algorithm>
#include <cstddef>

namespace gateway::service::zone::lift::impl {

namespace api = ::ruvo::lift_zone;

namespace {

// Each floor index is cut to one byte, so index 300 is stored as 44; the floor count is kept in 16
// bits.
data::KXZoneLiftFloors ToKXLiftFloors(const api::Lift& lift) {
  data::KXZoneLiftFloors f;
  f.LiftID = lift.liftid();
  const size_t floors = std::min<size_t>(static_cast<size_t>(lift.floorindexes_size()), f.FloorIndex.size());
  f.NumFloors = static_cast<uint16_t>(floors);
  // Only the first `floors` indexes are copied, so a longer list loses its tail instead of
  // overrunning FloorIndex.
  std::transform(lift.floorindexes().begin(), lift.floorindexes().begin() + static_cast<int>(floors),
                 f.FloorIndex.begin(), [](uint32_t index) { return static_cast<uint8_t>(index); });
  return f;
}

}  // namespace

data::KXLiftLockUnlockZone LiftZoneService::ToRecord(const api::ZoneInfo& zone) {
  data::KXLiftLockUnlockZone z;
  z.ZoneID = zone.zoneid();
  z.Name = zone.name();
  // The API's activate schedule becomes the lock schedule and its deactivate schedule the unlock
  // schedule; FromRecord maps them back the same way.
  z.LockScheduleID = zone.activatescheduleid();
  z.UnlockScheduleID = zone.deactivatescheduleid();
  z.Disabled = zone.disabled() ? 1 : 0;
  z.Alarmed = zone.alarmed() ? 1 : 0;
  const size_t lifts = std::min<size_t>(static_cast<size_t>(zone.lifts_size()), z.LiftFloors.size());
  z.NumLifts = static_cast<uint8_t>(lifts);
  for (size_t i = 0; i < lifts; ++i) {
    z.LiftFloors[i] = ToKXLiftFloors(zone.lifts(static_cast<int>(i)));
  }
  ToAlarmSlots(zone.actions(), z.Alarm);
  z.NumBypassGroups = ToIdArray(zone.bypassgroupids(), z.BypassGroupIDs);
  z.NumUnlockGroups = ToIdArray(zone.unlockgroupids(), z.UnlockGroupIDs);
  return z;
}

api::ZoneInfo LiftZoneService::FromRecord(const data::KXLiftLockUnlockZone& record) {
  api::ZoneInfo z;
  z.set_zoneid(record.ZoneID);
  z.set_name(FromName(record.Name));
  z.set_activatescheduleid(record.LockScheduleID);
  z.set_deactivatescheduleid(record.UnlockScheduleID);
  z.set_disabled(record.Disabled == 1);
  z.set_alarmed(record.Alarmed == 1);
  // The read refuses counts beyond the arrays; clamped all the same.
  const size_t lifts = std::min<size_t>(record.NumLifts, record.LiftFloors.size());
  for (size_t i = 0; i < lifts; ++i) {
    const data::KXZoneLiftFloors& f = record.LiftFloors[i];
    api::Lift* out = z.add_lifts();
    out->set_liftid(f.LiftID);
    // Each lift is clamped as well, since every lift carries its own stored floor count.
    const size_t floors = std::min<size_t>(f.NumFloors, f.FloorIndex.size());
    out->mutable_floorindexes()->Add(f.FloorIndex.begin(), f.FloorIndex.begin() + floors);
  }
  FromAlarmSlots(record.Alarm, z.mutable_actions());
  FromIdArray(record.BypassGroupIDs, record.NumBypassGroups, z.mutable_bypassgroupids());
  FromIdArray(record.UnlockGroupIDs, record.NumUnlockGroups, z.mutable_unlockgroupids());
  return z;
}

}  // namespace gateway::service::zone::lift::impl

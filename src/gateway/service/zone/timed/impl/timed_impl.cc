/*
 * Converts between the TimedAPBZone API's ZoneInfo and the device's timed anti-passback record.
 * ZoneImpl's Add uses ToRecord and Get uses FromRecord.
 */
#include "gateway/service/zone/timed/impl/timed_impl.h"

namespace gateway::service::zone::timed::impl {

namespace api = ::ruvo::timed_apb_zone;

data::KXTimedAntiPassbackZone TimedAPBService::ToRecord(const api::ZoneInfo& zone) {
  data::KXTimedAntiPassbackZone z;
  z.ZoneID = zone.zoneid();
  z.Name = zone.name();
  // The cast keeps only the low byte of the API enum value.
  z.Type = static_cast<uint8_t>(zone.type());
  z.Disabled = zone.disabled() ? 1 : 0;
  z.Alarmed = zone.alarmed() ? 1 : 0;
  z.ResetDuration = zone.resetduration();
  // Members beyond the Readers array's capacity are dropped rather than written past its end.
  // NumReaders then equals that capacity.
  const size_t members = std::min<size_t>(zone.members_size(), z.Readers.size());
  z.NumReaders = static_cast<uint8_t>(members);
  for (size_t i = 0; i < members; ++i) {
    // Only the device ID is set, so every other reader field keeps its default.
    z.Readers[i].DeviceID = zone.members(static_cast<int>(i)).deviceid();
  }
  ToAlarmSlots(zone.actions(), z.Alarm);
  z.NumBypassGroups = ToIdArray(zone.bypassgroupids(), z.BypassGroupIDs);
  return z;
}

api::ZoneInfo TimedAPBService::FromRecord(const data::KXTimedAntiPassbackZone& record) {
  api::ZoneInfo z;
  z.set_zoneid(record.ZoneID);
  z.set_name(FromName(record.Name));
  // The byte is cast back to the enum without a range check.
  z.set_type(static_cast<api::Type>(record.Type));
  z.set_disabled(record.Disabled == 1);
  z.set_alarmed(record.Alarmed == 1);
  z.set_resetduration(record.ResetDuration);
  // The stored count is clamped to the array's size, so a record that claims more readers than
  // Readers holds yields only that many members.
  const size_t members = std::min<size_t>(record.NumReaders, record.Readers.size());
  for (size_t i = 0; i < members; ++i) {
    z.add_members()->set_deviceid(record.Readers[i].DeviceID);
  }
  FromAlarmSlots(record.Alarm, z.mutable_actions());
  FromIdArray(record.BypassGroupIDs, record.NumBypassGroups, z.mutable_bypassgroupids());
  return z;
}

}  // namespace gateway::service::zone::timed::impl

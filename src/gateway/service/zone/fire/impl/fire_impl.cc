/*
 * Converts fire alarm zones between the API message and the fixed device record, in both
 * directions. On write, each list is clamped to its record array and its count is stored. On read,
 * the stored count is clamped the same way, so a bad count can never read past an array.
 */
#include "gateway/service/zone/fire/impl/fire_impl.h"

namespace gateway::service::zone::fire::impl {

namespace api = ::ruvo::fire_zone;

data::KXFireAlarmZone FireAlarmService::ToRecord(const api::ZoneInfo& zone) {
  data::KXFireAlarmZone z;
  z.ZoneID = zone.zoneid();
  z.Name = zone.name();
  z.Alarmed = zone.alarmed() ? 1 : 0;
  z.Disabled = zone.disabled() ? 1 : 0;
  z.NumDoors = ToIdArray(zone.doorids(), z.DoorIDs);
  // The min stops a longer list from writing past the Sensors array; any sensors beyond it are
  // dropped.
  const size_t sensors = std::min<size_t>(zone.sensors_size(), z.Sensors.size());
  z.NumSensors = static_cast<uint8_t>(sensors);
  for (size_t i = 0; i < sensors; ++i) {
    const api::FireSensor& s = zone.sensors(static_cast<int>(i));
    z.Sensors[i] = {.DeviceID = s.deviceid(),
                    .Port = static_cast<uint8_t>(s.port()),
                    .SwitchType = static_cast<uint8_t>(s.type()),
                    .Duration = static_cast<uint16_t>(s.duration())};
  }
  ToAlarmSlots(zone.actions(), z.Alarm);
  return z;
}

api::ZoneInfo FireAlarmService::FromRecord(const data::KXFireAlarmZone& record) {
  api::ZoneInfo z;
  z.set_zoneid(record.ZoneID);
  z.set_name(FromName(record.Name));
  // A flag byte reads back as true only when it is exactly 1; any other nonzero value gives false.
  z.set_disabled(record.Disabled == 1);
  z.set_alarmed(record.Alarmed == 1);
  FromIdArray(record.DoorIDs, record.NumDoors, z.mutable_doorids());
  const size_t sensors = std::min<size_t>(record.NumSensors, record.Sensors.size());
  for (size_t i = 0; i < sensors; ++i) {
    const data::KXFireSensor& s = record.Sensors[i];
    api::FireSensor* out = z.add_sensors();
    out->set_deviceid(s.DeviceID);
    out->set_port(s.Port);
    out->set_type(static_cast<::ruvo::device::SwitchType>(s.SwitchType));
    out->set_duration(s.Duration);
  }
  FromAlarmSlots(record.Alarm, z.mutable_actions());
  return z;
}

}  // namespace gateway::service::zone::fire::impl

#pragma once

// The fire alarm zone kind: its codes, texts and read-side check.

#include "proto/command/zone/data/fire.h"
#include "proto/command/zone/zone.h"

namespace proto::command::zone {

// Refuses a record read from a device whose counts exceed their arrays.
absl::Status CheckFireAlarmZone(const data::KXFireAlarmZone& zone);

struct FireAlarm {
  using Record = data::KXFireAlarmZone;
  static constexpr ZoneKind<Record> kKind{
      .records = {.list = {.set = Command::KX_CMD_SET_FIRE_ALARM_ZONE,
                           .get = Command::KX_CMD_GET_FIRE_ALARM_ZONE,
                           .del = Command::KX_CMD_DEL_FIRE_ALARM_ZONE,
                           .read_failure = "Cannot get fire alarm zone",
                           .bad_data = "Invalid fire alarm zone data",
                           .count_label = "Fire Alarm Zone List",
                           .get_header = "Get fire alarm zone",
                           .add_header = "Add fire alarm zone"},
                  .check = CheckFireAlarmZone},
      .zone_type = data::kZoneFireAlarm,
      .alarm = Command::KX_CMD_SET_FIRE_ALARM_ZONE_ALARM};
};

}  // namespace proto::command::zone

#pragma once

// The intrusion alarm zone kind: its codes, texts and blob codec, and its arm
// command (Code 1 to arm, 0 to disarm, the zone IDs as u32).

#include "proto/command/zone/data/blob.h"
#include "proto/command/zone/data/intrusion.h"
#include "proto/command/zone/zone.h"

namespace proto::command::zone {

struct IntrusionAlarm {
  using Record = data::KXIntrusionAlarmZoneBlob;
  static constexpr ZoneKind<Record> kKind{
      // The blob decoder gives its own texts, one per part of a zone.
      .records = {.list = {.set = Command::KX_CMD_SET_INTRUSION_ALARM_ZONE,
                           .get = Command::KX_CMD_GET_INTRUSION_ALARM_ZONE,
                           .del = Command::KX_CMD_DEL_INTRUSION_ALARM_ZONE,
                           .read_failure = "Cannot get intrusion alarm zone",
                           .count_label = "Intrusion Alarm Zone List",
                           .get_header = "Get intrusion alarm zone",
                           .add_header = "Add intrusion alarm zone"},
                  .decode = data::DecodeBlobs<Record>,
                  .encode = data::EncodeBlobs<Record>},
      .zone_type = data::kZoneIntrusionAlarm,
      .alarm = Command::KX_CMD_SET_INTRUSION_ALARM_ZONE_ALARM,
      .arm = Command::KX_CMD_SET_INTRUSION_ALARM_ZONE_ARM};
};

}  // namespace proto::command::zone

/*
 * Read-side count check of a fire alarm zone.
 */
#include "proto/command/zone/fire/fire.h"

#include "proto/command/recordlist/check.h"

namespace proto::command::zone {

using recordlist::CheckCount;

absl::Status CheckFireAlarmZone(const data::KXFireAlarmZone& zone) {
  // The limits are the arrays' own sizes, so they follow any change to the record.
  if (absl::Status s = CheckCount("NumDoors", zone.NumDoors, zone.DoorIDs.size()); !s.ok()) {
    return s;
  }
  return CheckCount("NumSensors", zone.NumSensors, zone.Sensors.size());
}

}  // namespace proto::command::zone

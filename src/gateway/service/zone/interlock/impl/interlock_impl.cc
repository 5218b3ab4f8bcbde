/*
 * Converts interlock zones between the API message and the variable-length device blob: a fixed
 * head holding the counts, then the input, output and door lists. The head's counts are the
 * request lists' sizes, cut to one byte.
 */
#include "gateway/service/zone/interlock/impl/interlock_impl.h"

#include "gateway/service/zone/alarm_entries.h"

namespace gateway::service::zone::interlock::impl {

namespace api = ::ruvo::interlock_zone;

data::KXInterlockZoneBlob InterlockService::ToRecord(const api::ZoneInfo& zone) {
  data::KXInterlockZoneBlob b;
  // These counts match the stored lists only while each one fits in a byte; Add's limits of 4, 8
  // and 4 keep that true.
  b.InterlockZone = {.ZoneID = zone.zoneid(),
                     .Name = zone.name(),
                     .Disabled = static_cast<uint8_t>(zone.disabled() ? 1 : 0),
                     .NumInputs = CountOf(zone.inputs()),
                     .NumOutputs = CountOf(zone.outputs()),
                     .NumDoors = CountOf(zone.doorids())};
  b.Inputs = common::ConvertAll<data::KXInterlockZoneInput>(zone.inputs(), ToKXZoneInput<api::Input>);
  b.Outputs = common::ConvertAll<data::KXInterlockZoneOutput>(zone.outputs(), ToKXZoneOutput<api::Output>);
  b.DoorIDs.assign(zone.doorids().begin(), zone.doorids().end());
  return b;
}

api::ZoneInfo InterlockService::FromRecord(const data::KXInterlockZoneBlob& b) {
  api::ZoneInfo z;
  z.set_zoneid(b.InterlockZone.ZoneID);
  z.set_name(FromName(b.InterlockZone.Name));
  z.set_disabled(b.InterlockZone.Disabled == 1);
  // Reading walks the blob's own lists and does not use the head's counts.
  for (const data::KXInterlockZoneInput& in : b.Inputs) {
    ToZoneInput(in, z.add_inputs());
  }
  for (const data::KXInterlockZoneOutput& out : b.Outputs) {
    ToZoneOutput(out, z.add_outputs());
  }
  z.mutable_doorids()->Add(b.DoorIDs.begin(), b.DoorIDs.end());
  return z;
}

}  // namespace gateway::service::zone::interlock::impl

/*
 * Converts intrusion alarm zones between the API message and the variable-length device blob. The
 * blob is a fixed head with delays, a flag and one-byte counts, followed by the member, input,
 * output and card lists and the door and group IDs. Members and cards use the local converters
 * below; inputs and outputs use the templates shared with interlock zones. Reading walks the
 * blob's own lists, not the head's counts.
 */
#include "gateway/service/zone/intrusion/impl/intrusion_impl.h"

#include <algorithm>

#include "gateway/service/zone/alarm_entries.h"

namespace gateway::service::zone::intrusion::impl {

namespace api = ::ruvo::intrusion_zone;

namespace {

data::KXAlarmZoneMember ToKXMember(const api::Member& m) {
  return {.DeviceID = m.deviceid(),
          .InputType = static_cast<uint8_t>(m.input()),
          .OperationType = static_cast<uint8_t>(m.operation())};
}

data::KXCSNCard ToKXCard(const ::ruvo::card::CSNCardData& c) {
  data::KXCSNCard card;
  // The API type is cut to a byte before it becomes the record's card type, so only its low byte
  // survives.
  card.Type = static_cast<proto::command::card::data::CardType>(static_cast<uint8_t>(c.type()));
  card.Size = static_cast<uint8_t>(c.size());
  // Bytes past the copied data keep the array's initial value; Size is stored as given, not taken
  // from the data length, so it can differ from the number of bytes kept.
  std::copy_n(c.data().begin(), std::min(c.data().size(), card.Data.size()), card.Data.begin());
  return card;
}

}  // namespace

data::KXIntrusionAlarmZoneBlob IntrusionAlarmService::ToRecord(const api::ZoneInfo& zone) {
  data::KXIntrusionAlarmZoneBlob b;
  // NumReaders holds the member count; a list of 128 still fits the one-byte count, and Add's
  // limits keep every count in range.
  b.IntrusionAlarmZone = {.ZoneID = zone.zoneid(),
                          .Name = zone.name(),
                          .ArmDelay = static_cast<uint8_t>(zone.armdelay()),
                          .AlarmDelay = static_cast<uint8_t>(zone.alarmdelay()),
                          .Disabled = static_cast<uint8_t>(zone.disabled() ? 1 : 0),
                          .NumReaders = CountOf(zone.members()),
                          .NumInputs = CountOf(zone.inputs()),
                          .NumOuts = CountOf(zone.outputs()),
                          .NumCards = CountOf(zone.cards()),
                          .NumDoors = CountOf(zone.doorids()),
                          .NumGroups = CountOf(zone.groupids())};
  b.Members = common::ConvertAll<data::KXAlarmZoneMember>(zone.members(), ToKXMember);
  b.Inputs = common::ConvertAll<data::KXAlarmZoneInput>(zone.inputs(), ToKXZoneInput<api::Input>);
  b.Outputs = common::ConvertAll<data::KXAlarmZoneOutput>(zone.outputs(), ToKXZoneOutput<api::Output>);
  b.Cards = common::ConvertAll<data::KXCSNCard>(zone.cards(), ToKXCard);
  b.DoorIDs.assign(zone.doorids().begin(), zone.doorids().end());
  b.GroupIDs.assign(zone.groupids().begin(), zone.groupids().end());
  return b;
}

api::ZoneInfo IntrusionAlarmService::FromRecord(const data::KXIntrusionAlarmZoneBlob& b) {
  const data::KXIntrusionAlarmZone& head = b.IntrusionAlarmZone;
  api::ZoneInfo z;
  z.set_zoneid(head.ZoneID);
  z.set_name(FromName(head.Name));
  z.set_disabled(head.Disabled == 1);
  z.set_armdelay(head.ArmDelay);
  z.set_alarmdelay(head.AlarmDelay);
  // Each stored member becomes one API member, in blob order; the head's NumReaders is not
  // consulted.
  for (const data::KXAlarmZoneMember& m : b.Members) {
    api::Member* out = z.add_members();
    out->set_deviceid(m.DeviceID);
    out->set_input(m.InputType);
    out->set_operation(m.OperationType);
  }
  for (const data::KXAlarmZoneInput& in : b.Inputs) {
    ToZoneInput(in, z.add_inputs());
  }
  for (const data::KXAlarmZoneOutput& out : b.Outputs) {
    ToZoneOutput(out, z.add_outputs());
  }
  for (const data::KXCSNCard& c : b.Cards) {
    ::ruvo::card::CSNCardData* out = z.add_cards();
    out->set_type(static_cast<::ruvo::card::Type>(c.Type));
    out->set_size(c.Size);
    out->set_data(c.Data.data(), c.Data.size());
  }
  // Door and group IDs are appended as stored, in order.
  z.mutable_doorids()->Add(b.DoorIDs.begin(), b.DoorIDs.end());
  z.mutable_groupids()->Add(b.GroupIDs.begin(), b.GroupIDs.end());
  return z;
}

}  // namespace gateway::service::zone::intrusion::impl

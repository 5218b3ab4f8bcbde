#include "gateway/service/door/impl/convert.h"

#include <algorithm>

#include "gateway/service/action/impl/convert.h"
#include "gateway/service/common/cut.h"
#include "util/conv/utf8.h"

namespace gateway::service::door::impl {

namespace data = proto::command::door::data;
namespace api = ruvo::door;
using action::impl::ConvertToAction;
using action::impl::ConvertToKXAction;

namespace {

// Sensor and button share this helper because their messages expose the same deviceid, port and
// type accessors. Port and type keep only their low byte, so port 0x105 is stored as 0x05.
template <typename Switch>
data::KXDoorSensor ToKXSwitch(const Switch& s) {
  return {.DeviceID = s.deviceid(),
          .Port = static_cast<uint8_t>(s.port()),
          .SwitchType = static_cast<uint8_t>(s.type())};
}

// The stored type byte is cast straight to SwitchType.
template <typename Switch>
void ToSwitch(const data::KXDoorSensor& s, Switch* out) {
  out->set_deviceid(s.DeviceID);
  out->set_port(s.Port);
  out->set_type(static_cast<ruvo::device::SwitchType>(s.SwitchType));
}

// The record holds a fixed array of alarm slots. Every slot is visited, and any slot with Type 0
// is skipped wherever it sits, so an empty slot in the middle does not end the list.
template <typename Actions>
void ToActions(const std::array<data::KXAction, data::kMaxAlarmActions>& slots, Actions* out) {
  for (const data::KXAction& a : slots) {
    if (a.Type != 0) {
      *out->Add() = ConvertToAction(a);
    }
  }
}

}  // namespace

data::KXDoor ToKXDoor(const api::DoorInfo& door) {
  data::KXDoor d;
  d.DoorID = door.doorid();
  d.Name = door.name();
  d.EntryDeviceID = door.entrydeviceid();
  d.ExitDeviceID = door.exitdeviceid();
  if (door.has_relay()) {
    d.Relay = {.DeviceID = door.relay().deviceid(), .Port = static_cast<uint8_t>(door.relay().port())};
  }
  if (door.has_sensor()) {
    d.Sensor = ToKXSwitch(door.sensor());
  }
  if (door.has_button()) {
    d.Button = ToKXSwitch(door.button());
  }
  d.AutoLockTimeout = door.autolocktimeout();
  d.HeldOpenTimeout = door.heldopentimeout();
  d.IsInstantLock = door.instantlock() ? 1 : 0;
  d.UnlockFlags = static_cast<uint8_t>(door.unlockflags());
  d.LockFlags = static_cast<uint8_t>(door.lockflags());
  d.IsUnconditionalLock = door.unconditionallock() ? 1 : 0;
  // CutInto converts at most as many actions as the record array holds. It logs the format with
  // the door ID, the given count and the capacity when the list is longer.
  common::CutInto(door.forcedopenactions(), d.ForcedOpenAlarm, ConvertToKXAction, "Too many forced open actions %d: %d > %d",
          door.doorid());
  common::CutInto(door.heldopenactions(), d.HeldOpenAlarm, ConvertToKXAction, "Too many held open actions %d: %d > %d",
          door.doorid());
  d.DualAuthScheduleID = door.dualauthscheduleid();
  d.DualAuthDevice = static_cast<uint8_t>(door.dualauthdevice());
  d.DualAuthApprovalType = static_cast<uint8_t>(door.dualauthtype());
  d.DualAuthTimeout = door.dualauthtimeout();
  // CutInto returns the number of IDs actually written, and that number becomes the record's group
  // count. The lambda copies each ID unchanged.
  d.NumDualAuthApprovalGroups = static_cast<uint8_t>(
      common::CutInto(door.dualauthgroupids(), d.DualAuthApprovalGroupID, [](uint32_t id) { return id; },
              "Too many dual auth groups %d: %d > %d", door.doorid()));
  return d;
}

api::DoorInfo ToDoor(const data::KXDoor& door) {
  api::DoorInfo d;
  d.set_doorid(door.DoorID);
  d.set_name(util::conv::ToValidUTF8(door.Name));
  d.set_entrydeviceid(door.EntryDeviceID);
  d.set_exitdeviceid(door.ExitDeviceID);
  // A zero DeviceID leaves the relay message unset, so has_relay() is false on the result.
  if (door.Relay.DeviceID != 0) {
    d.mutable_relay()->set_deviceid(door.Relay.DeviceID);
    d.mutable_relay()->set_port(door.Relay.Port);
  }
  if (door.Sensor.DeviceID != 0) {
    ToSwitch(door.Sensor, d.mutable_sensor());
  }
  if (door.Button.DeviceID != 0) {
    ToSwitch(door.Button, d.mutable_button());
  }
  d.set_autolocktimeout(door.AutoLockTimeout);
  d.set_heldopentimeout(door.HeldOpenTimeout);
  // Only a stored value of exactly 1 reads as true; 2 or any other byte reads as false.
  d.set_instantlock(door.IsInstantLock == 1);
  d.set_unlockflags(door.UnlockFlags);
  d.set_lockflags(door.LockFlags);
  d.set_unconditionallock(door.IsUnconditionalLock == 1);
  ToActions(door.ForcedOpenAlarm, d.mutable_forcedopenactions());
  ToActions(door.HeldOpenAlarm, d.mutable_heldopenactions());
  d.set_dualauthscheduleid(door.DualAuthScheduleID);
  d.set_dualauthdevice(static_cast<api::DualAuthDevice>(door.DualAuthDevice));
  d.set_dualauthtype(static_cast<api::DualAuthType>(door.DualAuthApprovalType));
  d.set_dualauthtimeout(door.DualAuthTimeout);
  // The stored count is clamped to the array size so the copy cannot run past the array. For
  // example, a count of 20 over a 16-slot array yields 16 IDs.
  const size_t groups = std::min<size_t>(door.NumDualAuthApprovalGroups, door.DualAuthApprovalGroupID.size());
  d.mutable_dualauthgroupids()->Add(door.DualAuthApprovalGroupID.begin(),
                                    door.DualAuthApprovalGroupID.begin() + groups);
  return d;
}

api::Status ToDoorStatus(const data::KXDoorStatus& status) {
  api::Status s;
  s.set_doorid(status.DoorID);
  // As with the door flags, only the value 1 means true for these status bytes.
  s.set_isopen(status.IsOpen == 1);
  s.set_isunlocked(status.IsUnlocked == 1);
  s.set_heldopen(status.HeldOpen == 1);
  s.set_unlockflags(status.UnlockFlags);
  s.set_lockflags(status.LockFlags);
  s.set_alarmflags(status.AlarmFlags);
  s.set_lastopentime(status.LastOpenTime);
  return s;
}

}  // namespace gateway::service::door::impl

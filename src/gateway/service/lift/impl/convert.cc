/*
 * Translates between ruvo.lift messages and the fixed-size lift records a device stores, and
 * checks list sizes before lifts are written. ToKXLift clamps every list to its array, but only
 * ValidateLifts turns an oversized list into an error, so callers run it first. ToLift and
 * ToLiftStatus convert records read back. Both reuse ToFloorStatus, and alarms in both directions
 * go through the action service's conversions.
 */
#include "gateway/service/lift/impl/convert.h"

#include <algorithm>
#include <cstddef>

#include "absl/strings/str_cat.h"
#include "gateway/service/action/impl/convert.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::service::lift::impl {

namespace data = proto::command::lift::data;
namespace api = ruvo::lift;
using action::impl::ConvertToAction;
using action::impl::ConvertToKXAction;

namespace {

// Unlike the finger helper, this one also logs the message at error level.
absl::Status Invalid(std::string text) {
  absl::Status s = util::err::WithCode(util::err::Error(std::move(text)), absl::StatusCode::kInvalidArgument);
  util::log::ErrorLogger.Printf("%s", s.message());
  return s;
}

// The first breach of `lift`, if any.
absl::Status ValidateLift(const api::LiftInfo& lift) {
  // The limits are checked in table order, so a lift with too many devices and too many floors
  // reports only the devices.
  const struct {
    const char* text;
    size_t count;
    size_t limit;
  } limits[] = {
      {"Too many devices: ", static_cast<size_t>(lift.deviceids_size()), data::kMaxDevices},
      {"Too many devices required for dual auth: ", static_cast<size_t>(lift.dualauthrequireddeviceids_size()),
       data::kMaxDevices},
      {"Too many floors: ", static_cast<size_t>(lift.floors_size()), data::kMaxFloors},
      {"Too many dual auth groups: ", static_cast<size_t>(lift.dualauthapprovalgroupids_size()),
       data::kMaxDualAuthGroups},
      {"Too many alarms: ", static_cast<size_t>(lift.alarms_size()), data::kMaxAlarms},
  };
  for (const auto& l : limits) {
    if (l.count > l.limit) {
      return Invalid(absl::StrCat(l.text, l.count, " > ", l.limit));
    }
  }
  return absl::OkStatus();
}

// An alarm's absent sensor or action stays zero bytes.
data::KXLiftAlarm ToKXAlarm(const api::Alarm& alarm) {
  data::KXLiftAlarm a;
  if (alarm.has_sensor()) {
    const api::Sensor& s = alarm.sensor();
    // Port and SwitchType keep their low byte and Duration its low 16 bits: a duration of 70000
    // becomes 4464 (70000 − 65536).
    a.Sensor = {.DeviceID = s.deviceid(),
                .Port = static_cast<uint8_t>(s.port()),
                .SwitchType = static_cast<uint8_t>(s.type()),
                .Duration = static_cast<uint16_t>(s.duration()),
                .ScheduleID = s.scheduleid()};
  }
  if (alarm.has_action()) {
    a.Action = ConvertToKXAction(alarm.action());
  }
  return a;
}

// Only for a slot whose sensor DeviceID is not 0.
api::Alarm ToAlarm(const data::KXLiftAlarm& alarm) {
  api::Alarm a;
  // mutable_sensor makes the sensor present even when all its fields are zero, and the action is
  // always set too, so every alarm read back has both.
  api::Sensor* s = a.mutable_sensor();
  s->set_deviceid(alarm.Sensor.DeviceID);
  s->set_port(alarm.Sensor.Port);
  s->set_type(static_cast<ruvo::device::SwitchType>(alarm.Sensor.SwitchType));
  s->set_duration(alarm.Sensor.Duration);
  s->set_scheduleid(alarm.Sensor.ScheduleID);
  *a.mutable_action() = ConvertToAction(alarm.Action);
  return a;
}

void ToFloorStatus(const data::KXFloorStatus& f, api::FloorStatus* out) {
  // Only a byte of 1 reads as activated; 2 reads as false.
  out->set_activated(f.Activated == 1);
  out->set_activateflags(f.ActivateFlags);
  out->set_deactivateflags(f.DeactivateFlags);
}

}  // namespace

absl::Status ValidateLifts(const google::protobuf::RepeatedPtrField<api::LiftInfo>& lifts) {
  // An empty list is refused with status 3, and logged, before any lift is checked.
  if (lifts.empty()) {
    return Invalid("Lifts should not be nil");
  }
  for (const api::LiftInfo& lift : lifts) {
    if (absl::Status s = ValidateLift(lift); !s.ok()) {
      return s;
    }
  }
  return absl::OkStatus();
}

// Expects a validated lift: no list beyond its array.
data::KXLift ToKXLift(const api::LiftInfo& lift) {
  data::KXLift l;
  l.LiftID = lift.liftid();
  l.Name = lift.name();
  // Clamping to the array keeps copy_n inside DeviceID even for an unvalidated lift; devices past
  // the array are dropped.
  const size_t devices = std::min<size_t>(lift.deviceids_size(), l.DeviceID.size());
  std::copy_n(lift.deviceids().begin(), devices, l.DeviceID.begin());
  l.ActivateTimeout = lift.activatetimeout();
  l.DualAuthTimeout = lift.dualauthtimeout();
  const size_t floors = std::min<size_t>(lift.floors_size(), l.Floor.size());
  // NumFloors is the clamped count, so it matches the slots the floor loop below fills.
  l.NumFloors = static_cast<uint8_t>(floors);
  const size_t groups = std::min<size_t>(lift.dualauthapprovalgroupids_size(), l.DualAuthApprovalGroupID.size());
  l.NumDualAuthApprovalGroups = static_cast<uint8_t>(groups);
  l.DualAuthApprovalType = static_cast<uint8_t>(lift.dualauthapproval());
  l.TamperOn = lift.tamperon() ? 1 : 0;
  // Each dual-auth id marks the slot of its first match among the copied devices, and a repeated
  // id marks that slot again. An id not in deviceids is logged and skipped. Example: deviceids [7,
  // 9] with dual-auth [9, 5] sets DualAuthRequired[1] and warns about 5.
  for (uint32_t id : lift.dualauthrequireddeviceids()) {
    // The search stops at `devices`, so unused slots past the copied ids are never matched.
    const auto* at = std::find(l.DeviceID.begin(), l.DeviceID.begin() + devices, id);
    if (at == l.DeviceID.begin() + devices) {
      util::log::WarningLogger.Printf("Device %d is not found", id);
      continue;
    }
    l.DualAuthRequired[static_cast<size_t>(at - l.DeviceID.begin())] = 1;
  }
  l.DualAuthScheduleID = lift.dualauthscheduleid();
  for (size_t i = 0; i < floors; ++i) {
    const api::Floor& f = lift.floors(static_cast<int>(i));
    data::KXLiftFloor& out = l.Floor[i];
    out.DeviceID = f.deviceid();
    out.Port = static_cast<uint8_t>(f.port());
    if (f.has_status()) {
      out.Status = {.Activated = static_cast<uint8_t>(f.status().activated() ? 1 : 0),
                    .ActivateFlags = static_cast<uint8_t>(f.status().activateflags()),
                    .DeactivateFlags = static_cast<uint8_t>(f.status().deactivateflags())};
    }
  }
  std::copy_n(lift.dualauthapprovalgroupids().begin(), groups, l.DualAuthApprovalGroupID.begin());
  // Alarms past the record's slots are dropped, as devices and floors are.
  const size_t alarms = std::min<size_t>(lift.alarms_size(), l.Alarm.size());
  for (size_t i = 0; i < alarms; ++i) {
    l.Alarm[i] = ToKXAlarm(lift.alarms(static_cast<int>(i)));
  }
  if (lift.has_tamper()) {
    l.Tamper = ToKXAlarm(lift.tamper());
  }
  l.AlarmFlags = static_cast<uint8_t>(lift.alarmflags());
  return l;
}

api::LiftInfo ToLift(const data::KXLift& lift) {
  api::LiftInfo l;
  l.set_liftid(lift.LiftID);
  l.set_name(util::conv::ToValidUTF8(lift.Name));
  // Every device slot is scanned rather than a count. Zero slots are skipped, and DualAuthRequired
  // counts only when it is 1 and the slot's device is non-zero.
  for (size_t i = 0; i < lift.DeviceID.size(); ++i) {
    if (lift.DeviceID[i] != 0) {
      l.add_deviceids(lift.DeviceID[i]);
      if (lift.DualAuthRequired[i] == 1) {
        l.add_dualauthrequireddeviceids(lift.DeviceID[i]);
      }
    }
  }
  l.set_activatetimeout(lift.ActivateTimeout);
  l.set_dualauthtimeout(lift.DualAuthTimeout);
  l.set_dualauthapproval(static_cast<api::DualAuthApprovalType>(lift.DualAuthApprovalType));
  l.set_dualauthscheduleid(lift.DualAuthScheduleID);
  // NumFloors is one byte: never beyond the 255 slots.
  for (size_t i = 0; i < lift.NumFloors; ++i) {
    const data::KXLiftFloor& f = lift.Floor[i];
    // A zero DeviceID marks an unused slot within NumFloors. Skipping it means message positions
    // can differ from record slots: slots with devices 5, 0, 8 read as two floors, 5 and 8.
    if (f.DeviceID == 0) {
      continue;
    }
    api::Floor* out = l.add_floors();
    out->set_deviceid(f.DeviceID);
    out->set_port(f.Port);
    ToFloorStatus(f.Status, out->mutable_status());
  }
  // The group count comes from the device, so it is clamped to the array before the range is
  // added.
  const size_t groups = std::min<size_t>(lift.NumDualAuthApprovalGroups, lift.DualAuthApprovalGroupID.size());
  l.mutable_dualauthapprovalgroupids()->Add(lift.DualAuthApprovalGroupID.begin(),
                                            lift.DualAuthApprovalGroupID.begin() + groups);
  // All alarm slots are scanned, and a non-zero sensor DeviceID marks a used one; the tamper alarm
  // follows the same rule.
  for (const data::KXLiftAlarm& a : lift.Alarm) {
    if (a.Sensor.DeviceID != 0) {
      *l.add_alarms() = ToAlarm(a);
    }
  }
  l.set_alarmflags(lift.AlarmFlags);
  if (lift.Tamper.Sensor.DeviceID != 0) {
    *l.mutable_tamper() = ToAlarm(lift.Tamper);
  }
  l.set_tamperon(lift.TamperOn == 1);
  return l;
}

api::Status ToLiftStatus(const data::KXLiftStatus& status) {
  api::Status s;
  s.set_liftid(status.LiftID);
  s.set_alarmflags(status.AlarmFlags);
  s.set_tamperon(status.TamperOn == 1);
  // Status floors are clamped to the array but not filtered by device, so every counted slot
  // appears, in slot order.
  const size_t floors = std::min<size_t>(status.NumFloors, status.Floors.size());
  for (size_t i = 0; i < floors; ++i) {
    ToFloorStatus(status.Floors[i], s.add_floors());
  }
  return s;
}

}  // namespace gateway::service::lift::impl

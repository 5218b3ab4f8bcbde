/*
 * Defines the fixed wire layouts of the lift records. Small records (sensor, alarm, floor status,
 * floor slot) nest inside the configuration and status records. Each record's kFields gives the
 * field order, the reserved padding and the text field that the conversion layer reads and writes.
 * The static_asserts pin every wire size, so a field change that shifts a layout fails to compile.
 */
#pragma once

// The lift records a device keeps: a lift's configuration (2424 bytes: up to
// four devices, 255 floor slots, 16 approval groups, two alarms and a tamper
// alarm) and a lift's live status (776 bytes: one entry per floor index).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/command/config/data/action.h"
#include "util/conv/record.h"

namespace proto::command::lift::data {

using proto::command::config::data::KXAction;
using util::conv::FormatValue;

// Byte width of the Name text field on the wire.
inline constexpr std::size_t kNameSize = 144;
inline constexpr std::size_t kMaxDevices = 4;
// 255 slots cover every value of KXLift's one-byte NumFloors; KXLiftStatus's NumFloors is u16 and
// so can name more floors than its array holds.
inline constexpr std::size_t kMaxFloors = 255;
inline constexpr std::size_t kMaxDualAuthGroups = 16;
inline constexpr std::size_t kMaxAlarms = 2;

// An alarm input: 4 + 1 + 1 + 2 + 4 = 12 bytes with no reserved bytes.
struct KXLiftSensor {
  uint32_t DeviceID = 0;  // 0: an unused alarm slot
  uint8_t Port = 0;
  uint8_t SwitchType = 0;
  uint16_t Duration = 0;
  uint32_t ScheduleID = 0;

  bool operator==(const KXLiftSensor&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DeviceID", &KXLiftSensor::DeviceID), util::conv::Field("Port", &KXLiftSensor::Port),
      util::conv::Field("SwitchType", &KXLiftSensor::SwitchType), util::conv::Field("Duration", &KXLiftSensor::Duration),
      util::conv::Field("ScheduleID", &KXLiftSensor::ScheduleID));
};
static_assert(util::conv::WireSize<KXLiftSensor>() == 12);

// The 12-byte sensor plus the action; the 44-byte assert leaves 32 bytes for KXAction's wire size.
struct KXLiftAlarm {
  KXLiftSensor Sensor;
  KXAction Action;

  bool operator==(const KXLiftAlarm&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Sensor", &KXLiftAlarm::Sensor),
                                                     util::conv::Field("Action", &KXLiftAlarm::Action));
};
static_assert(util::conv::WireSize<KXLiftAlarm>() == 44);

// Three one-byte fields, 3 bytes, so the 255 entries in KXLiftStatus take 765 bytes.
struct KXFloorStatus {
  uint8_t Activated = 0;  // 1: activated
  uint8_t ActivateFlags = 0;
  uint8_t DeactivateFlags = 0;

  bool operator==(const KXFloorStatus&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Activated", &KXFloorStatus::Activated),
                         util::conv::Field("ActivateFlags", &KXFloorStatus::ActivateFlags),
                         util::conv::Field("DeactivateFlags", &KXFloorStatus::DeactivateFlags));
};
static_assert(util::conv::WireSize<KXFloorStatus>() == 3);

// A 4-byte device ID, a 1-byte port and the 3-byte status give 8 bytes with no reserved field.
struct KXLiftFloor {
  uint32_t DeviceID = 0;  // 0: an unused slot
  uint8_t Port = 0;
  KXFloorStatus Status;

  bool operator==(const KXLiftFloor&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("DeviceID", &KXLiftFloor::DeviceID),
                         util::conv::Field("Port", &KXLiftFloor::Port), util::conv::Field("Status", &KXLiftFloor::Status));
};
static_assert(util::conv::WireSize<KXLiftFloor>() == 8);

struct KXLift {
  uint32_t LiftID = 0;
  std::string Name;
  std::array<uint32_t, kMaxDevices> DeviceID{};
  uint32_t ActivateTimeout = 0;
  uint32_t DualAuthTimeout = 0;
  uint8_t NumFloors = 0;
  uint8_t NumDualAuthApprovalGroups = 0;  // may exceed the array in a record read from a device
  uint8_t DualAuthApprovalType = 0;
  uint8_t TamperOn = 0;
  std::array<uint8_t, kMaxDevices> DualAuthRequired{};
  uint32_t DualAuthScheduleID = 0;
  std::array<KXLiftFloor, kMaxFloors> Floor{};
  // CheckLift, the lift kind's check, refuses a NumDualAuthApprovalGroups above these 16 entries.
  std::array<uint32_t, kMaxDualAuthGroups> DualAuthApprovalGroupID{};
  std::array<KXLiftAlarm, kMaxAlarms> Alarm{};
  KXLiftAlarm Tamper;
  // AlarmFlags and the 3 reserved bytes bring the record to 2424, a multiple of 4.
  uint8_t AlarmFlags = 0;

  bool operator==(const KXLift&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("LiftID", &KXLift::LiftID), util::conv::Text("Name", &KXLift::Name, kNameSize),
      util::conv::Field("DeviceID", &KXLift::DeviceID), util::conv::Field("ActivateTimeout", &KXLift::ActivateTimeout),
      util::conv::Field("DualAuthTimeout", &KXLift::DualAuthTimeout), util::conv::Field("NumFloors", &KXLift::NumFloors),
      util::conv::Field("NumDualAuthApprovalGroups", &KXLift::NumDualAuthApprovalGroups),
      util::conv::Field("DualAuthApprovalType", &KXLift::DualAuthApprovalType),
      util::conv::Field("TamperOn", &KXLift::TamperOn), util::conv::Field("DualAuthRequired", &KXLift::DualAuthRequired),
      util::conv::Field("DualAuthScheduleID", &KXLift::DualAuthScheduleID), util::conv::Field("Floor", &KXLift::Floor),
      util::conv::Field("DualAuthApprovalGroupID", &KXLift::DualAuthApprovalGroupID),
      util::conv::Field("Alarm", &KXLift::Alarm), util::conv::Field("Tamper", &KXLift::Tamper),
      util::conv::Field("AlarmFlags", &KXLift::AlarmFlags), util::conv::Reserved(3));
};
// 4 + 144 + 16 + 4 + 4 + 4 (the four one-byte counts and flags) + 4 + 4 + 255 × 8 + 16 × 4 + 2 ×
// 44 + 44 + 1 + 3 = 2424.
static_assert(util::conv::WireSize<KXLift>() == 2424);

// The u16 NumFloors can claim up to 65535 floors against 255 entries; CheckLiftStatus refuses such
// a record when it is read.
struct KXLiftStatus {
  uint32_t LiftID = 0;
  uint16_t NumFloors = 0;  // may exceed the array in a record read from a device
  uint8_t AlarmFlags = 0;
  uint8_t TamperOn = 0;
  std::array<KXFloorStatus, kMaxFloors> Floors{};  // entry i: floor index i

  bool operator==(const KXLiftStatus&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("LiftID", &KXLiftStatus::LiftID), util::conv::Field("NumFloors", &KXLiftStatus::NumFloors),
      util::conv::Field("AlarmFlags", &KXLiftStatus::AlarmFlags), util::conv::Field("TamperOn", &KXLiftStatus::TamperOn),
      util::conv::Field("Floors", &KXLiftStatus::Floors), util::conv::Reserved(3));
};
// 4 + 2 + 1 + 1 + 255 × 3 + 3 = 776.
static_assert(util::conv::WireSize<KXLiftStatus>() == 776);

}  // namespace proto::command::lift::data

/*
 * Declares the door records as fixed-layout wire records. Each struct lists its members in wire
 * order in kFields, and Reserved(n) stands for padding bytes that hold no member. The util::conv
 * helpers encode, decode and size a record from that list. A static_assert after each struct pins
 * its encoded size, so adding, removing or resizing a field without adjusting the padding fails to
 * compile instead of shifting every later field on the wire.
 */
#pragma once

// The door records a device keeps: a door's definition (2000 bytes: relay,
// sensor, exit button, alarm actions, dual authentication and an
// anti-passback zone the gateway always writes as zeros) and a door's live
// status (16 bytes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/command/config/data/action.h"
#include "util/conv/record.h"

namespace proto::command::door::data {

using proto::command::config::data::KXAction;
using util::conv::FormatValue;

// The Name text always takes exactly 144 bytes of the door record, whatever the string's length;
// the 2000-byte total asserted below depends on it.
inline constexpr std::size_t kNameSize = 144;
// Both alarm arrays encode all five slots, used or not.
inline constexpr std::size_t kMaxAlarmActions = 5;
// The approval-group array always encodes all 16 IDs (64 bytes). NumDualAuthApprovalGroups says
// how many are in use, and CheckDoor compares it with this size.
inline constexpr std::size_t kMaxDualAuthGroups = 16;
// The door's anti-passback zone record: written as zeros, never read.
inline constexpr std::size_t kAPBZoneSize = 1408;

struct KXDoorRelay {
  uint32_t DeviceID = 0;  // 0: no relay
  uint8_t Port = 0;

  bool operator==(const KXDoorRelay&) const = default;
  // DeviceID 4 + Port 1 + 3 reserved bytes = 8 on the wire.
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("DeviceID", &KXDoorRelay::DeviceID),
                                                     util::conv::Field("Port", &KXDoorRelay::Port),
                                                     util::conv::Reserved(3));
};
static_assert(util::conv::WireSize<KXDoorRelay>() == 8);

// The door sensor and the exit button share one layout; DeviceID 0: none.
struct KXDoorSensor {
  uint32_t DeviceID = 0;
  uint8_t Port = 0;
  uint8_t SwitchType = 0;

  bool operator==(const KXDoorSensor&) const = default;
  // 4 + 1 + 1 + 2 reserved = 8, the same width as the relay record.
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DeviceID", &KXDoorSensor::DeviceID), util::conv::Field("Port", &KXDoorSensor::Port),
      util::conv::Field("SwitchType", &KXDoorSensor::SwitchType), util::conv::Reserved(2));
};
static_assert(util::conv::WireSize<KXDoorSensor>() == 8);
using KXExitButton = KXDoorSensor;

struct KXDoor {
  uint32_t DoorID = 0;
  std::string Name;
  uint32_t EntryDeviceID = 0;
  uint32_t ExitDeviceID = 0;
  KXDoorRelay Relay;
  KXDoorSensor Sensor;
  KXExitButton Button;
  uint32_t AutoLockTimeout = 0;
  uint32_t HeldOpenTimeout = 0;
  uint8_t IsInstantLock = 0;
  uint8_t UnlockFlags = 0;
  uint8_t LockFlags = 0;
  uint8_t IsUnconditionalLock = 0;
  std::array<KXAction, kMaxAlarmActions> ForcedOpenAlarm{};  // Type 0: an empty slot
  std::array<KXAction, kMaxAlarmActions> HeldOpenAlarm{};
  uint32_t DualAuthScheduleID = 0;
  uint8_t DualAuthDevice = 0;
  uint8_t DualAuthApprovalType = 0;
  uint32_t DualAuthTimeout = 0;
  uint8_t NumDualAuthApprovalGroups = 0;  // may exceed the array in a record read from a device
  std::array<uint32_t, kMaxDualAuthGroups> DualAuthApprovalGroupID{};

  bool operator==(const KXDoor&) const = default;
  // The 2 reserved bytes after DualAuthApprovalType and the 3 after the count put DualAuthTimeout
  // at offset 520 and the group IDs at 528 (see the sum below).
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DoorID", &KXDoor::DoorID), util::conv::Text("Name", &KXDoor::Name, kNameSize),
      util::conv::Field("EntryDeviceID", &KXDoor::EntryDeviceID),
      util::conv::Field("ExitDeviceID", &KXDoor::ExitDeviceID), util::conv::Field("Relay", &KXDoor::Relay),
      util::conv::Field("Sensor", &KXDoor::Sensor), util::conv::Field("Button", &KXDoor::Button),
      util::conv::Field("AutoLockTimeout", &KXDoor::AutoLockTimeout),
      util::conv::Field("HeldOpenTimeout", &KXDoor::HeldOpenTimeout),
      util::conv::Field("IsInstantLock", &KXDoor::IsInstantLock), util::conv::Field("UnlockFlags", &KXDoor::UnlockFlags),
      util::conv::Field("LockFlags", &KXDoor::LockFlags),
      util::conv::Field("IsUnconditionalLock", &KXDoor::IsUnconditionalLock),
      util::conv::Field("ForcedOpenAlarm", &KXDoor::ForcedOpenAlarm),
      util::conv::Field("HeldOpenAlarm", &KXDoor::HeldOpenAlarm),
      util::conv::Field("DualAuthScheduleID", &KXDoor::DualAuthScheduleID),
      util::conv::Field("DualAuthDevice", &KXDoor::DualAuthDevice),
      util::conv::Field("DualAuthApprovalType", &KXDoor::DualAuthApprovalType), util::conv::Reserved(2),
      util::conv::Field("DualAuthTimeout", &KXDoor::DualAuthTimeout),
      util::conv::Field("NumDualAuthApprovalGroups", &KXDoor::NumDualAuthApprovalGroups), util::conv::Reserved(3),
      util::conv::Field("DualAuthApprovalGroupID", &KXDoor::DualAuthApprovalGroupID),
      util::conv::Reserved(kAPBZoneSize));
};
// 192 bytes through IsUnconditionalLock, plus 10 actions, 16 bytes of dual-auth fields with
// padding, 64 of group IDs and 1408 reserved, gives 1680 + 10 × action size. So this holds only
// while a KXAction encodes to 32 bytes.
static_assert(util::conv::WireSize<KXDoor>() == 2000);

struct KXDoorStatus {
  uint32_t DoorID = 0;
  uint8_t IsOpen = 0;
  uint8_t IsUnlocked = 0;
  uint8_t HeldOpen = 0;
  uint8_t UnlockFlags = 0;
  uint8_t LockFlags = 0;
  uint8_t AlarmFlags = 0;
  uint32_t LastOpenTime = 0;

  bool operator==(const KXDoorStatus&) const = default;
  // 4 + six 1-byte flags + 2 reserved + 4 = 16; the padding puts LastOpenTime at offset 12.
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DoorID", &KXDoorStatus::DoorID), util::conv::Field("IsOpen", &KXDoorStatus::IsOpen),
      util::conv::Field("IsUnlocked", &KXDoorStatus::IsUnlocked), util::conv::Field("HeldOpen", &KXDoorStatus::HeldOpen),
      util::conv::Field("UnlockFlags", &KXDoorStatus::UnlockFlags),
      util::conv::Field("LockFlags", &KXDoorStatus::LockFlags),
      util::conv::Field("AlarmFlags", &KXDoorStatus::AlarmFlags), util::conv::Reserved(2),
      util::conv::Field("LastOpenTime", &KXDoorStatus::LastOpenTime));
};
static_assert(util::conv::WireSize<KXDoorStatus>() == 16);

}  // namespace proto::command::door::data

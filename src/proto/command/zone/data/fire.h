#pragma once

// The fire alarm zone record (544 bytes): up to 32 doors tied to up to 8 fire
// sensors and five alarm actions. Alarmed comes before Disabled here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/command/zone/data/zone.h"

namespace proto::command::zone::data {

inline constexpr std::size_t kMaxFireSensors = 8;
inline constexpr std::size_t kMaxFireDoors = 32;

struct KXFireSensor {
  uint32_t DeviceID = 0;
  uint8_t Port = 0;
  uint8_t SwitchType = 0;  // 0 normally open, 1 normally closed
  uint16_t Duration = 0;

  bool operator==(const KXFireSensor&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DeviceID", &KXFireSensor::DeviceID), util::conv::Field("Port", &KXFireSensor::Port),
      util::conv::Field("SwitchType", &KXFireSensor::SwitchType),
      util::conv::Field("Duration", &KXFireSensor::Duration));
};
static_assert(util::conv::WireSize<KXFireSensor>() == 8);

struct KXFireAlarmZone {
  uint32_t ZoneID = 0;
  std::string Name;
  uint8_t NumSensors = 0;  // may exceed the array in a record read from a device
  uint8_t NumDoors = 0;    // likewise
  uint8_t Alarmed = 0;
  uint8_t Disabled = 0;
  std::array<KXFireSensor, kMaxFireSensors> Sensors{};
  std::array<KXAction, kMaxAlarms> Alarm{};  // DeviceID 0: an empty slot
  std::array<uint32_t, kMaxFireDoors> DoorIDs{};

  bool operator==(const KXFireAlarmZone&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ZoneID", &KXFireAlarmZone::ZoneID),
      util::conv::Text("Name", &KXFireAlarmZone::Name, kNameSize),
      util::conv::Field("NumSensors", &KXFireAlarmZone::NumSensors),
      util::conv::Field("NumDoors", &KXFireAlarmZone::NumDoors),
      util::conv::Field("Alarmed", &KXFireAlarmZone::Alarmed),
      util::conv::Field("Disabled", &KXFireAlarmZone::Disabled), util::conv::Reserved(8),
      util::conv::Field("Sensors", &KXFireAlarmZone::Sensors), util::conv::Field("Alarm", &KXFireAlarmZone::Alarm),
      util::conv::Reserved(32), util::conv::Field("DoorIDs", &KXFireAlarmZone::DoorIDs));
};
static_assert(util::conv::WireSize<KXFireAlarmZone>() == 544);

}  // namespace proto::command::zone::data

#pragma once

// The anti-passback zone record (1408 bytes): up to 64 entry and exit
// readers, five alarm actions and 16 bypass groups.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/command/zone/data/zone.h"

namespace proto::command::zone::data {

inline constexpr std::size_t kMaxAPBMembers = 64;
inline constexpr std::size_t kMaxBypassGroups = 16;

struct KXApbMember {
  uint32_t DeviceID = 0;
  uint8_t Type = 0;  // 0 entry, 1 exit

  bool operator==(const KXApbMember&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("DeviceID", &KXApbMember::DeviceID),
                                                     util::conv::Field("Type", &KXApbMember::Type),
                                                     util::conv::Reserved(3));
};
static_assert(util::conv::WireSize<KXApbMember>() == 8);

struct KXAntiPassbackZone {
  uint32_t ZoneID = 0;
  std::string Name;
  uint8_t Type = 0;             // 0 hard, 1 soft
  uint8_t NumReaders = 0;       // may exceed the array in a record read from a device
  uint8_t NumBypassGroups = 0;  // likewise
  uint8_t Disabled = 0;
  uint8_t Alarmed = 0;
  uint32_t ResetDuration = 0;
  std::array<KXAction, kMaxAlarms> Alarm{};  // DeviceID 0: an empty slot
  std::array<KXApbMember, kMaxAPBMembers> Readers{};
  std::array<uint32_t, kMaxBypassGroups> BypassGroupIDs{};

  bool operator==(const KXAntiPassbackZone&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ZoneID", &KXAntiPassbackZone::ZoneID),
      util::conv::Text("Name", &KXAntiPassbackZone::Name, kNameSize),
      util::conv::Field("Type", &KXAntiPassbackZone::Type),
      util::conv::Field("NumReaders", &KXAntiPassbackZone::NumReaders),
      util::conv::Field("NumBypassGroups", &KXAntiPassbackZone::NumBypassGroups),
      util::conv::Field("Disabled", &KXAntiPassbackZone::Disabled),
      util::conv::Field("Alarmed", &KXAntiPassbackZone::Alarmed), util::conv::Reserved(3),
      util::conv::Field("ResetDuration", &KXAntiPassbackZone::ResetDuration),
      util::conv::Field("Alarm", &KXAntiPassbackZone::Alarm),
      util::conv::Field("Readers", &KXAntiPassbackZone::Readers), util::conv::Reserved(512),
      util::conv::Field("BypassGroupIDs", &KXAntiPassbackZone::BypassGroupIDs));
};
static_assert(util::conv::WireSize<KXAntiPassbackZone>() == 1408);

}  // namespace proto::command::zone::data

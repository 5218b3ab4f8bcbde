#pragma once

// The timed anti-passback zone record (1216 bytes): up to 64 readers without
// entry or exit roles, five alarm actions and 16 bypass groups.

#include <array>
#include <cstdint>
#include <string>

#include "proto/command/zone/data/apb.h"

namespace proto::command::zone::data {

struct KXTimedApbMember {
  uint32_t DeviceID = 0;

  bool operator==(const KXTimedApbMember&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("DeviceID", &KXTimedApbMember::DeviceID), util::conv::Reserved(4));
};
static_assert(util::conv::WireSize<KXTimedApbMember>() == 8);

struct KXTimedAntiPassbackZone {
  uint32_t ZoneID = 0;
  std::string Name;
  uint8_t Type = 0;             // 0 hard, 1 soft
  uint8_t NumReaders = 0;       // may exceed the array in a record read from a device
  uint8_t NumBypassGroups = 0;  // likewise
  uint8_t Disabled = 0;
  uint8_t Alarmed = 0;
  uint32_t ResetDuration = 0;
  std::array<KXAction, kMaxAlarms> Alarm{};  // DeviceID 0: an empty slot
  std::array<KXTimedApbMember, kMaxAPBMembers> Readers{};
  std::array<uint32_t, kMaxBypassGroups> BypassGroupIDs{};

  bool operator==(const KXTimedAntiPassbackZone&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ZoneID", &KXTimedAntiPassbackZone::ZoneID),
      util::conv::Text("Name", &KXTimedAntiPassbackZone::Name, kNameSize),
      util::conv::Field("Type", &KXTimedAntiPassbackZone::Type),
      util::conv::Field("NumReaders", &KXTimedAntiPassbackZone::NumReaders),
      util::conv::Field("NumBypassGroups", &KXTimedAntiPassbackZone::NumBypassGroups),
      util::conv::Field("Disabled", &KXTimedAntiPassbackZone::Disabled),
      util::conv::Field("Alarmed", &KXTimedAntiPassbackZone::Alarmed), util::conv::Reserved(3),
      util::conv::Field("ResetDuration", &KXTimedAntiPassbackZone::ResetDuration),
      util::conv::Field("Alarm", &KXTimedAntiPassbackZone::Alarm),
      util::conv::Field("Readers", &KXTimedAntiPassbackZone::Readers), util::conv::Reserved(320),
      util::conv::Field("BypassGroupIDs", &KXTimedAntiPassbackZone::BypassGroupIDs));
};
static_assert(util::conv::WireSize<KXTimedAntiPassbackZone>() == 1216);

}  // namespace proto::command::zone::data

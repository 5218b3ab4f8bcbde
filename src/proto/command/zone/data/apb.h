#pragma once

// The records of the two anti-passback kinds, one layout for both: a zone of
// up to 64 readers, five alarm actions and 16 bypass groups. The plain zone
// (1408 bytes) marks each reader as an entry or exit reader; the timed zone
// (1216 bytes) has readers without a role and less reserved space.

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

struct KXTimedApbMember {
  uint32_t DeviceID = 0;

  bool operator==(const KXTimedApbMember&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("DeviceID", &KXTimedApbMember::DeviceID), util::conv::Reserved(4));
};
static_assert(util::conv::WireSize<KXTimedApbMember>() == 8);

// `Member` is the reader entry, `kReserved2` the reserved run between the
// readers and the bypass groups.
template <typename Member, std::size_t kReserved2>
struct KXAPBZoneRecord {
  uint32_t ZoneID = 0;
  std::string Name;
  uint8_t Type = 0;             // 0 hard, 1 soft
  uint8_t NumReaders = 0;       // may exceed the array in a record read from a device
  uint8_t NumBypassGroups = 0;  // likewise
  uint8_t Disabled = 0;
  uint8_t Alarmed = 0;
  uint32_t ResetDuration = 0;
  std::array<KXAction, kMaxAlarms> Alarm{};  // DeviceID 0: an empty slot
  std::array<Member, kMaxAPBMembers> Readers{};
  std::array<uint32_t, kMaxBypassGroups> BypassGroupIDs{};

  bool operator==(const KXAPBZoneRecord&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ZoneID", &KXAPBZoneRecord::ZoneID), util::conv::Text("Name", &KXAPBZoneRecord::Name, kNameSize),
      util::conv::Field("Type", &KXAPBZoneRecord::Type), util::conv::Field("NumReaders", &KXAPBZoneRecord::NumReaders),
      util::conv::Field("NumBypassGroups", &KXAPBZoneRecord::NumBypassGroups),
      util::conv::Field("Disabled", &KXAPBZoneRecord::Disabled), util::conv::Field("Alarmed", &KXAPBZoneRecord::Alarmed),
      util::conv::Reserved(3), util::conv::Field("ResetDuration", &KXAPBZoneRecord::ResetDuration),
      util::conv::Field("Alarm", &KXAPBZoneRecord::Alarm), util::conv::Field("Readers", &KXAPBZoneRecord::Readers),
      util::conv::Reserved(kReserved2), util::conv::Field("BypassGroupIDs", &KXAPBZoneRecord::BypassGroupIDs));
};

using KXAntiPassbackZone = KXAPBZoneRecord<KXApbMember, 512>;
static_assert(util::conv::WireSize<KXAntiPassbackZone>() == 1408);
using KXTimedAntiPassbackZone = KXAPBZoneRecord<KXTimedApbMember, 320>;
static_assert(util::conv::WireSize<KXTimedAntiPassbackZone>() == 1216);

}  // namespace proto::command::zone::data

#pragma once

// What every zone kind shares on the device side: the sizes of the common
// parts of zone records, the 12-byte zone status entry, and the names of zone
// types and zone states (for log lines only).

#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/command/config/data/action.h"
#include "util/conv/record.h"

namespace proto::command::zone::data {

using proto::command::config::data::KXAction;
using util::conv::FormatValue;

inline constexpr std::size_t kNameSize = 144;
inline constexpr std::size_t kMaxAlarms = 5;
inline constexpr std::size_t kUserIDSize = 32;

// Zone type numbers (the status query's Param2).
inline constexpr uint8_t kZoneAPB = 0;
inline constexpr uint8_t kZoneTimedAPB = 1;
inline constexpr uint8_t kZoneFireAlarm = 2;
inline constexpr uint8_t kZoneScheduledLock = 3;
inline constexpr uint8_t kZoneIntrusionAlarm = 4;
inline constexpr uint8_t kZoneInterlock = 5;
inline constexpr uint8_t kZoneLiftLock = 6;

// "KX_ZONE_APB"..., "ZoneType(<n>)" for a number without a name.
std::string ZoneTypeName(uint8_t type);
// "KX_ZONE_STATUS_NORMAL"..., "ZoneStatus(<n>)" for a number without a name.
std::string ZoneStatusName(uint8_t status);

struct KXZoneStatus {
  uint32_t ZoneID = 0;
  uint8_t Status = 0;    // state bits, passed on unchanged
  uint8_t Disabled = 0;  // 1: disabled

  bool operator==(const KXZoneStatus&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ZoneID", &KXZoneStatus::ZoneID), util::conv::Field("Status", &KXZoneStatus::Status),
      util::conv::Field("Disabled", &KXZoneStatus::Disabled), util::conv::Reserved(6));
};
static_assert(util::conv::WireSize<KXZoneStatus>() == 12);

// A user ID of an anti-passback record clear: a 32-byte text field, trimmed
// and cut or zero-padded (no terminator at full width).
struct KXUserID {
  std::string ID;

  bool operator==(const KXUserID&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Text("ID", &KXUserID::ID, kUserIDSize));
};
static_assert(util::conv::WireSize<KXUserID>() == kUserIDSize);

}  // namespace proto::command::zone::data

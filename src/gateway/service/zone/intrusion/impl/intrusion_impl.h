#pragma once

// The IntrusionAlarmZone service (ruvo.intrusion_zone.IntrusionAlarmZone):
// intrusion alarm zones of one device, arming and disarming them, their alarm
// and status (see gateway/service/zone/zone_impl.h). Add refuses a zone with
// more than 128 members, inputs, outputs or cards, 64 doors or 128 groups, in
// that order (the member limit is 128, not the schema's MAX_MEMBERS of 64).
// Numbers keep their low bytes (an arm delay of 300 is stored as 44; 0 stays
// 0, no default is put in); card data is cut or zero-padded to 32 bytes and
// always read back as all 32; every output is read back, whatever its
// action's device ID; an output without an action is written as zeros.

#include "gateway/service/zone/zone_impl.h"
#include "orvelin/service/intrusion_zone/intrusion_zone.pb.h"
#include "proto/command/zone/intrusion/intrusion.h"

namespace gateway::service::zone::intrusion::impl {

inline constexpr std::size_t kMaxIntrusionEntries = 128;
inline constexpr std::size_t kMaxIntrusionDoors = 64;

struct IntrusionAlarmService {
  using Kind = proto::command::zone::IntrusionAlarm;
  struct Messages {
    GATEWAY_ZONE_MESSAGES(::ruvo::intrusion_zone);
    GATEWAY_ZONE_ARM_MESSAGES(::ruvo::intrusion_zone);
  };
  using Zone = ::ruvo::intrusion_zone::ZoneInfo;

  static constexpr LimitRow<Zone> kLimits[] = {
      {"Too many members", kMaxIntrusionEntries, [](const Zone& z) { return z.members_size(); }},
      {"Too many inputs", kMaxIntrusionEntries, [](const Zone& z) { return z.inputs_size(); }},
      {"Too many outputs", kMaxIntrusionEntries, [](const Zone& z) { return z.outputs_size(); }},
      {"Too many cards", kMaxIntrusionEntries, [](const Zone& z) { return z.cards_size(); }},
      {"Too many doors", kMaxIntrusionDoors, [](const Zone& z) { return z.doorids_size(); }},
      {"Too many groups", kMaxIntrusionEntries, [](const Zone& z) { return z.groupids_size(); }},
  };

  static Kind::Record ToRecord(const Zone& zone);
  static Zone FromRecord(const Kind::Record& record);
};

using DefaultIntrusionAlarmImpl = ZoneImpl<IntrusionAlarmService>;

}  // namespace gateway::service::zone::intrusion::impl

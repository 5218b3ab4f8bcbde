#pragma once

// The LiftZone service (ruvo.lift_zone.LiftZone): lift lock zones of one
// device, their alarm and status (see gateway/service/zone/zone_impl.h). Add
// refuses a zone with more than 32 lifts, a lift with more than 256 floor
// indexes, more than 5 actions, 16 bypass groups or 16 unlock groups, in that
// order. The activate schedule is the record's lock schedule, the deactivate
// schedule its unlock schedule; floor indexes keep their low byte. On
// reading, every lift within the record's count is returned (lift ID 0
// included); actions whose device ID is 0 are not.

#include "gateway/service/zone/zone_impl.h"
#include "orvelin/service/lift_zone/lift_zone.pb.h"
#include "proto/command/zone/lift/lift.h"

namespace gateway::service::zone::lift::impl {

struct LiftZoneService {
  using Kind = proto::command::zone::LiftLock;
  struct Messages {
    GATEWAY_ZONE_MESSAGES(::ruvo::lift_zone);
  };
  using Zone = ::ruvo::lift_zone::ZoneInfo;

  static constexpr LimitRow<Zone> kLimits[] = {
      {"Too many lifts", data::kMaxLiftLockLifts, [](const Zone& z) { return z.lifts_size(); }},
      {.text = "Too many floors",
       .limit = data::kMaxLiftLockFloors,
       .elements = [](const Zone& z) { return z.lifts_size(); },
       .element_count = [](const Zone& z, int i) { return z.lifts(i).floorindexes_size(); }},
      {"Too many actions", data::kMaxAlarms, [](const Zone& z) { return z.actions_size(); }},
      {"Too many bypass groups", data::kMaxLiftLockGroups, [](const Zone& z) { return z.bypassgroupids_size(); }},
      {"Too many unlock groups", data::kMaxLiftLockGroups, [](const Zone& z) { return z.unlockgroupids_size(); }},
  };

  static Kind::Record ToRecord(const Zone& zone);
  static Zone FromRecord(const Kind::Record& record);
};

using DefaultLiftZoneImpl = ZoneImpl<LiftZoneService>;

}  // namespace gateway::service::zone::lift::impl

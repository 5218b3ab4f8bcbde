#pragma once

// The LockZone service (ruvo.lock_zone.LockZone): scheduled lock zones of one
// device, their alarm and status (see gateway/service/zone/zone_impl.h). Add
// refuses a zone with more than 32 doors, 5 actions, 16 bypass groups or 16
// unlock groups, in that order.

#include "gateway/service/zone/zone_impl.h"
#include "orvelin/service/lock_zone/lock_zone.pb.h"
#include "proto/command/zone/lock/lock.h"

namespace gateway::service::zone::lock::impl {

struct LockService {
  using Kind = proto::command::zone::ScheduledLock;
  struct Messages {
    GATEWAY_ZONE_MESSAGES(::ruvo::lock_zone);
  };
  using Zone = ::ruvo::lock_zone::ZoneInfo;

  static constexpr LimitRow<Zone> kLimits[] = {
      {"Too many doors", data::kMaxLockDoors, [](const Zone& z) { return z.doorids_size(); }},
      {"Too many actions", data::kMaxAlarms, [](const Zone& z) { return z.actions_size(); }},
      {"Too many bypass groups", data::kMaxLockGroups, [](const Zone& z) { return z.bypassgroupids_size(); }},
      {"Too many unlock groups", data::kMaxLockGroups, [](const Zone& z) { return z.unlockgroupids_size(); }},
  };

  static Kind::Record ToRecord(const Zone& zone);
  static Zone FromRecord(const Kind::Record& record);
};

using DefaultLockImpl = ZoneImpl<LockService>;

}  // namespace gateway::service::zone::lock::impl

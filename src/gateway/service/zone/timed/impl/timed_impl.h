#pragma once

// The TimedAPBZone service (ruvo.timed_apb_zone.TimedAPBZone): timed
// anti-passback zones of one device, their alarm and status, and the clearing
// of users' records in a zone (see gateway/service/zone/zone_impl.h). Add
// refuses a zone with more than 64 members, 5 actions or 16 bypass groups, in
// that order.

#include "gateway/service/zone/zone_impl.h"
#include "orvelin/service/timed_apb_zone/timed_apb_zone.grpc.pb.h"
#include "proto/command/zone/timed/timed.h"

namespace gateway::service::zone::timed::impl {

struct TimedAPBService {
  using Kind = proto::command::zone::TimedAPB;
  using Service = ::ruvo::timed_apb_zone::TimedAPBZone::Service;
  using Zone = ::ruvo::timed_apb_zone::ZoneInfo;

  static constexpr LimitRow<Zone> kLimits[] = {
      {"Too many readers", data::kMaxAPBMembers, [](const Zone& z) { return z.members_size(); }},
      {"Too many actions", data::kMaxAlarms, [](const Zone& z) { return z.actions_size(); }},
      {"Too many bypass groups", data::kMaxBypassGroups, [](const Zone& z) { return z.bypassgroupids_size(); }},
  };

  static Kind::Record ToRecord(const Zone& zone);
  static Zone FromRecord(const Kind::Record& record);
};

using DefaultTimedAPBImpl = ZoneImpl<TimedAPBService>;

}  // namespace gateway::service::zone::timed::impl

#pragma once

// The APBZone service (ruvo.apb_zone.APBZone): anti-passback zones of one
// device, their alarm and status, and the clearing of users' anti-passback
// records in a zone (see gateway/service/zone/zone_impl.h). Add refuses a
// zone with more than 64 members, 5 actions or 16 bypass groups, in that
// order.

#include "gateway/service/zone/zone_impl.h"
#include "orvelin/service/apb_zone/apb_zone.grpc.pb.h"
#include "proto/command/zone/apb/apb.h"

namespace gateway::service::zone::apb::impl {

struct APBService {
  using Kind = proto::command::zone::APB;
  using Service = ::ruvo::apb_zone::APBZone::Service;
  using Zone = ::ruvo::apb_zone::ZoneInfo;

  static constexpr LimitRow<Zone> kLimits[] = {
      {"Too many readers", data::kMaxAPBMembers, [](const Zone& z) { return z.members_size(); }},
      {"Too many actions", data::kMaxAlarms, [](const Zone& z) { return z.actions_size(); }},
      {"Too many bypass groups", data::kMaxBypassGroups, [](const Zone& z) { return z.bypassgroupids_size(); }},
  };

  static Kind::Record ToRecord(const Zone& zone);
  static Zone FromRecord(const Kind::Record& record);
};

using DefaultAPBImpl = ZoneImpl<APBService>;

}  // namespace gateway::service::zone::apb::impl

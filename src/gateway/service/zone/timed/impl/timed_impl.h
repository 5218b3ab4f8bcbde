#pragma once

// The TimedAPBZone service (ruvo.timed_apb_zone.TimedAPBZone): timed
// anti-passback zones of one device, their alarm and status, and the clearing
// of users' records in a zone; the anti-passback descriptor over members
// without a reader type (see gateway/service/zone/apb/impl/apb_impl.h).

#include "gateway/service/zone/apb/impl/apb_impl.h"
#include "orvelin/service/timed_apb_zone/timed_apb_zone.pb.h"
#include "proto/command/zone/timed/timed.h"

namespace gateway::service::zone::timed::impl {

struct TimedAPBMessages {
  GATEWAY_ZONE_MESSAGES(::ruvo::timed_apb_zone);
  GATEWAY_ZONE_CLEAR_MESSAGES(::ruvo::timed_apb_zone);
};
using TimedAPBService =
    apb::impl::AntiPassbackService<proto::command::zone::TimedAPB, TimedAPBMessages, ::ruvo::timed_apb_zone::ZoneInfo>;
using DefaultTimedAPBImpl = ZoneImpl<TimedAPBService>;

}  // namespace gateway::service::zone::timed::impl

#pragma once

// The zone services on the shared service graph (one device link, a
// DeviceManager, a TLS gRPC server) over one zone command handler, with a
// client stub for each.

#include <memory>

#include "gateway/service/zone/apb/impl/apb_impl.h"
#include "gateway/service/zone/fire/impl/fire_impl.h"
#include "gateway/service/zone/interlock/impl/interlock_impl.h"
#include "gateway/service/zone/intrusion/impl/intrusion_impl.h"
#include "gateway/service/zone/lift/impl/lift_impl.h"
#include "gateway/service/zone/lock/impl/lock_impl.h"
#include "gateway/service/zone/timed/impl/timed_impl.h"
#include "orvelin/service/apb_zone/apb_zone.grpc.pb.h"
#include "orvelin/service/fire_zone/fire_zone.grpc.pb.h"
#include "orvelin/service/lock_zone/lock_zone.grpc.pb.h"
#include "orvelin/service/timed_apb_zone/timed_apb_zone.grpc.pb.h"
#include "proto/command/zone/zone.h"
#include "support/service/service_graph.h"

namespace zonetest {

class ZoneGraph : public servicetest::ServiceGraph {
 public:
  ZoneGraph();

  proto::command::zone::ZoneHandler zone_handler{link.async};
  gateway::service::zone::apb::impl::DefaultAPBImpl apb{manager, zone_handler};
  gateway::service::zone::timed::impl::DefaultTimedAPBImpl timed{manager, zone_handler};
  gateway::service::zone::fire::impl::DefaultFireAlarmImpl fire{manager, zone_handler};
  gateway::service::zone::lock::impl::DefaultLockImpl lock{manager, zone_handler};
  std::unique_ptr<ruvo::apb_zone::APBZone::Stub> stub;  // APBZone
  std::unique_ptr<ruvo::timed_apb_zone::TimedAPBZone::Stub> timed_stub;
  std::unique_ptr<ruvo::fire_zone::FireAlarmZone::Stub> fire_stub;
  std::unique_ptr<ruvo::lock_zone::LockZone::Stub> lock_stub;

  gateway::service::zone::intrusion::impl::DefaultIntrusionAlarmImpl intrusion{manager, zone_handler};
  gateway::service::zone::interlock::impl::DefaultInterlockImpl interlock{manager, zone_handler};
  gateway::service::zone::lift::impl::DefaultLiftZoneImpl lift{manager, zone_handler};
  std::unique_ptr<ruvo::intrusion_zone::IntrusionAlarmZone::Stub> intrusion_stub;
  std::unique_ptr<ruvo::interlock_zone::InterlockZone::Stub> interlock_stub;
  std::unique_ptr<ruvo::lift_zone::LiftZone::Stub> lift_stub;
};

}  // namespace zonetest

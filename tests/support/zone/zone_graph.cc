#include "support/zone/zone_graph.h"

#include "gateway/service/zone/apb/apb.h"
#include "gateway/service/zone/fire/fire.h"
#include "gateway/service/zone/interlock/interlock.h"
#include "gateway/service/zone/intrusion/intrusion.h"
#include "gateway/service/zone/lift/lift.h"
#include "gateway/service/zone/lock/lock.h"
#include "gateway/service/zone/timed/timed.h"

namespace zonetest {

ZoneGraph::ZoneGraph() {
  AddService(gateway::service::zone::apb::NewAPBService(apb));
  AddService(gateway::service::zone::timed::NewTimedAPBService(timed));
  AddService(gateway::service::zone::fire::NewFireAlarmService(fire));
  AddService(gateway::service::zone::lock::NewLockService(lock));
  AddService(gateway::service::zone::intrusion::NewIntrusionAlarmService(intrusion));
  AddService(gateway::service::zone::interlock::NewInterlockService(interlock));
  AddService(gateway::service::zone::lift::NewLiftZoneService(lift));
  Start();
  stub = ruvo::apb_zone::APBZone::NewStub(NewChannel());
  timed_stub = ruvo::timed_apb_zone::TimedAPBZone::NewStub(NewChannel());
  fire_stub = ruvo::fire_zone::FireAlarmZone::NewStub(NewChannel());
  lock_stub = ruvo::lock_zone::LockZone::NewStub(NewChannel());
  intrusion_stub = ruvo::intrusion_zone::IntrusionAlarmZone::NewStub(NewChannel());
  interlock_stub = ruvo::interlock_zone::InterlockZone::NewStub(NewChannel());
  lift_stub = ruvo::lift_zone::LiftZone::NewStub(NewChannel());
}

}  // namespace zonetest

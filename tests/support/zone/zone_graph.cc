#include "support/zone/zone_graph.h"

#include "gateway/service/zone/apb/apb.h"
#include "gateway/service/zone/fire/fire.h"
#include "gateway/service/zone/lock/lock.h"
#include "gateway/service/zone/timed/timed.h"

namespace zonetest {

ZoneGraph::ZoneGraph() {
  AddService(gateway::service::zone::apb::NewAPBService(apb));
  AddService(gateway::service::zone::timed::NewTimedAPBService(timed));
  AddService(gateway::service::zone::fire::NewFireAlarmService(fire));
  AddService(gateway::service::zone::lock::NewLockService(lock));
  Start();
  stub = ruvo::apb_zone::APBZone::NewStub(NewChannel());
  timed_stub = ruvo::timed_apb_zone::TimedAPBZone::NewStub(NewChannel());
  fire_stub = ruvo::fire_zone::FireAlarmZone::NewStub(NewChannel());
  lock_stub = ruvo::lock_zone::LockZone::NewStub(NewChannel());
}

}  // namespace zonetest

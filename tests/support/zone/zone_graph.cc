/*
 * Puts the seven zone services on the shared graph. `Services` owns one zone command handler over
 * the graph's async device link, plus seven implementations that share that handler and the
 * graph's device manager. The constructor registers a service per implementation, starts the
 * server and only then opens `channel`.
 */
#include "support/zone/zone_graph.h"

#include "gateway/service/zone/apb/apb.h"
#include "gateway/service/zone/fire/fire.h"
#include "gateway/service/zone/interlock/interlock.h"
#include "gateway/service/zone/intrusion/intrusion.h"
#include "gateway/service/zone/lift/lift.h"
#include "gateway/service/zone/lock/lock.h"
#include "gateway/service/zone/timed/timed.h"
#include "proto/command/zone/zone.h"

namespace zonetest {

namespace zone = gateway::service::zone;

struct ZoneGraph::Services {
  // Built in ZoneGraph's initializer list from `*this`: the base graph is constructed first, so
  // `manager` and `link` already exist here.
  explicit Services(ZoneGraph& g) : manager(g.manager), handler{g.link.async} {}

  // `manager` and `handler` are declared before the implementations, so they are initialised
  // before the implementations bind to them.
  proto::device::DeviceManager& manager;
  proto::command::zone::ZoneHandler handler;
  zone::apb::impl::DefaultAPBImpl apb{manager, handler};
  zone::timed::impl::DefaultTimedAPBImpl timed{manager, handler};
  zone::fire::impl::DefaultFireAlarmImpl fire{manager, handler};
  zone::lock::impl::DefaultLockImpl lock{manager, handler};
  zone::intrusion::impl::DefaultIntrusionAlarmImpl intrusion{manager, handler};
  zone::interlock::impl::DefaultInterlockImpl interlock{manager, handler};
  zone::lift::impl::DefaultLiftZoneImpl lift{manager, handler};
};

// `AddService` comes before `Start`, and the channel is opened only once the server runs.
ZoneGraph::ZoneGraph() : services_(std::make_unique<Services>(*this)) {
  AddService(zone::apb::NewAPBService(services_->apb));
  AddService(zone::timed::NewTimedAPBService(services_->timed));
  AddService(zone::fire::NewFireAlarmService(services_->fire));
  AddService(zone::lock::NewLockService(services_->lock));
  AddService(zone::intrusion::NewIntrusionAlarmService(services_->intrusion));
  AddService(zone::interlock::NewInterlockService(services_->interlock));
  AddService(zone::lift::NewLiftZoneService(services_->lift));
  Start();
  channel = NewChannel();
}

// Defined here, where `Services` is complete, because `unique_ptr` must see the full type to
// delete it.
ZoneGraph::~ZoneGraph() = default;

}  // namespace zonetest

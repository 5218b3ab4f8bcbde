/*
 * The four services are registered on the base graph before Start, and the four stubs are made
 * only after it, each on its own NewChannel.
 */
#include "support/accessctl/access_graph.h"

#include "gateway/service/access/access.h"
#include "gateway/service/door/door.h"
#include "gateway/service/lift/lift.h"
#include "gateway/service/schedule/schedule.h"

namespace accesstest {

AccessGraph::AccessGraph() {
  AddService(gateway::service::access::NewAccessService(access));
  AddService(gateway::service::schedule::NewScheduleService(schedule));
  AddService(gateway::service::door::NewDoorService(door));
  AddService(gateway::service::lift::NewLiftService(lift));
  // Every stub below is created after this call.
  Start();
  stub = ruvo::access::Access::NewStub(NewChannel());
  schedule_stub = ruvo::schedule::Schedule::NewStub(NewChannel());
  door_stub = ruvo::door::Door::NewStub(NewChannel());
  lift_stub = ruvo::lift::Lift::NewStub(NewChannel());
}

}  // namespace accesstest

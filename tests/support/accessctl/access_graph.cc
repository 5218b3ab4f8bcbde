#include "support/accessctl/access_graph.h"

#include "gateway/service/access/access.h"
#include "gateway/service/schedule/schedule.h"

namespace accesstest {

AccessGraph::AccessGraph() {
  AddService(gateway::service::access::NewAccessService(access));
  AddService(gateway::service::schedule::NewScheduleService(schedule));
  Start();
  stub = ruvo::access::Access::NewStub(NewChannel());
  schedule_stub = ruvo::schedule::Schedule::NewStub(NewChannel());
}

}  // namespace accesstest

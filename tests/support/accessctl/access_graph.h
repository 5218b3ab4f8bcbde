/*
 * Gathers the access-control services over the ServiceGraph base. For each kind there is a command
 * handler on the base's link.async and an implementation built from the base's manager and that
 * handler. A client stub for each kind is filled by the constructor after Start.
 */
#pragma once

// The Access, Schedule, Door and Lift services on the shared service graph
// (one device link, a DeviceManager, a TLS gRPC server) with a client stub
// for each.

#include <memory>

#include "gateway/service/access/impl/access_impl.h"
#include "gateway/service/door/impl/door_impl.h"
#include "gateway/service/lift/impl/lift_impl.h"
#include "gateway/service/schedule/impl/schedule_impl.h"
#include "orvelin/service/access/access.grpc.pb.h"
#include "orvelin/service/door/door.grpc.pb.h"
#include "orvelin/service/lift/lift.grpc.pb.h"
#include "orvelin/service/schedule/schedule.grpc.pb.h"
#include "proto/command/access/access.h"
#include "proto/command/schedule/schedule.h"
#include "support/service/service_graph.h"

namespace accesstest {

class AccessGraph : public servicetest::ServiceGraph {
 public:
  AccessGraph();

  // Members are built in declaration order after the base, so each handler exists before the impl
  // that takes it, and link and manager, as base members, exist before both; moving an impl above
  // its handler would hand it an unbuilt object.
  proto::command::access::DefaultAccessHandler access_handler{link.async};
  proto::command::schedule::DefaultScheduleHandler schedule_handler{link.async};
  gateway::service::access::impl::DefaultAccessImpl access{manager, access_handler};
  gateway::service::schedule::impl::DefaultScheduleImpl schedule{manager, schedule_handler};
  // Null until the constructor assigns it after Start.
  std::unique_ptr<ruvo::access::Access::Stub> stub;
  std::unique_ptr<ruvo::schedule::Schedule::Stub> schedule_stub;

  proto::command::door::DefaultDoorHandler door_handler{link.async};
  proto::command::lift::DefaultLiftHandler lift_handler{link.async};
  gateway::service::door::impl::DefaultDoorImpl door{manager, door_handler};
  gateway::service::lift::impl::DefaultLiftImpl lift{manager, lift_handler};
  std::unique_ptr<ruvo::door::Door::Stub> door_stub;
  std::unique_ptr<ruvo::lift::Lift::Stub> lift_stub;
};

}  // namespace accesstest

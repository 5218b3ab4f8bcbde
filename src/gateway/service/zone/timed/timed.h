#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/zone/timed/impl/timed_impl.h"

namespace gateway::service::zone::timed {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultTimedAPBImpl& GetTimedAPBImpl();

// Registers the process-wide TimedAPBZone wrapper (ruvo.timed_apb_zone.TimedAPBZone) over GetTimedAPBImpl.
void RegisterTimedAPBService(grpc::ServerBuilder& builder);

// A TimedAPBZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewTimedAPBService(impl::DefaultTimedAPBImpl& impl);

}  // namespace gateway::service::zone::timed

#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/zone/lift/impl/lift_impl.h"

namespace gateway::service::zone::lift {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultLiftZoneImpl& GetLiftZoneImpl();

// Registers the process-wide LiftZone wrapper (ruvo.lift_zone.LiftZone) over GetLiftZoneImpl.
void RegisterLiftZoneService(grpc::ServerBuilder& builder);

// A LiftZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewLiftZoneService(impl::DefaultLiftZoneImpl& impl);

}  // namespace gateway::service::zone::lift

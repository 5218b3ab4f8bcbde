#pragma once

#include <memory>

#include "gateway/service/zone/lift/impl/lift_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::zone::lift {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultLiftZoneImpl& GetLiftZoneImpl();

// A LiftZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewLiftZoneService(impl::DefaultLiftZoneImpl& impl);

}  // namespace gateway::service::zone::lift

#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/zone/interlock/impl/interlock_impl.h"

namespace gateway::service::zone::interlock {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultInterlockImpl& GetInterlockImpl();

// Registers the process-wide InterlockZone wrapper (ruvo.interlock_zone.InterlockZone) over GetInterlockImpl.
void RegisterInterlockService(grpc::ServerBuilder& builder);

// A InterlockZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewInterlockService(impl::DefaultInterlockImpl& impl);

}  // namespace gateway::service::zone::interlock

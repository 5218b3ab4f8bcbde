#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/zone/lock/impl/lock_impl.h"

namespace gateway::service::zone::lock {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultLockImpl& GetLockImpl();

// Registers the process-wide LockZone wrapper (ruvo.lock_zone.LockZone) over GetLockImpl.
void RegisterLockService(grpc::ServerBuilder& builder);

// A LockZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewLockService(impl::DefaultLockImpl& impl);

}  // namespace gateway::service::zone::lock

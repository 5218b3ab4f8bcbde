#pragma once

#include <memory>

#include "gateway/service/zone/lock/impl/lock_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::zone::lock {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultLockImpl& GetLockImpl();

// A LockZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewLockService(impl::DefaultLockImpl& impl);

}  // namespace gateway::service::zone::lock

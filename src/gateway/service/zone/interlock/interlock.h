#pragma once

#include <memory>

#include "gateway/service/zone/interlock/impl/interlock_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::zone::interlock {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultInterlockImpl& GetInterlockImpl();

// A InterlockZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewInterlockService(impl::DefaultInterlockImpl& impl);

}  // namespace gateway::service::zone::interlock

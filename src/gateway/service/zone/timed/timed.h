#pragma once

#include <memory>

#include "gateway/service/zone/timed/impl/timed_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::zone::timed {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultTimedAPBImpl& GetTimedAPBImpl();

// A TimedAPBZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewTimedAPBService(impl::DefaultTimedAPBImpl& impl);

}  // namespace gateway::service::zone::timed

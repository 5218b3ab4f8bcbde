#pragma once

#include <memory>

#include "gateway/service/zone/apb/impl/apb_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::zone::apb {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultAPBImpl& GetAPBImpl();

// An APBZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewAPBService(impl::DefaultAPBImpl& impl);

}  // namespace gateway::service::zone::apb

#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/zone/apb/impl/apb_impl.h"

namespace gateway::service::zone::apb {

// The process-wide implementation over the process-wide DeviceManager and
// zone command handler.
impl::DefaultAPBImpl& GetAPBImpl();

// Registers the process-wide APBZone wrapper (ruvo.apb_zone.APBZone) over GetAPBImpl.
void RegisterAPBService(grpc::ServerBuilder& builder);

// An APBZone wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewAPBService(impl::DefaultAPBImpl& impl);

}  // namespace gateway::service::zone::apb

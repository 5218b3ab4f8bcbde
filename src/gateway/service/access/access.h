#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/access/impl/access_impl.h"

namespace gateway::service::access {

// The process-wide implementation over the process-wide DeviceManager and
// access command handler.
impl::DefaultAccessImpl& GetAccessImpl();

// Registers the process-wide Access wrapper (ruvo.access.Access) over GetAccessImpl.
void RegisterAccessService(grpc::ServerBuilder& builder);

// A Access wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewAccessService(impl::AccessImpl& impl);

}  // namespace gateway::service::access

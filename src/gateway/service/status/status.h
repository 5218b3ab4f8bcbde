#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/status/impl/status_impl.h"

namespace gateway::service::status {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultStatusImpl& GetStatusImpl();

// Registers the process-wide Status wrapper (ruvo.status.Status)
// over GetStatusImpl.
void RegisterStatusService(grpc::ServerBuilder& builder);

// A Status wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewStatusService(impl::StatusImpl& impl);

}  // namespace gateway::service::status

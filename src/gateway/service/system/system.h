#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/system/impl/system_impl.h"

namespace gateway::service::system {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultSystemImpl& GetSystemImpl();

// Registers the process-wide System wrapper (ruvo.system.System)
// over GetSystemImpl.
void RegisterSystemService(grpc::ServerBuilder& builder);

// A System wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewSystemService(impl::SystemImpl& impl);

}  // namespace gateway::service::system

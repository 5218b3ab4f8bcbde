#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/auth/impl/auth_impl.h"

namespace gateway::service::auth {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultAuthImpl& GetAuthImpl();

// Registers the process-wide Auth wrapper (ruvo.auth.Auth)
// over GetAuthImpl.
void RegisterAuthService(grpc::ServerBuilder& builder);

// An Auth wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewAuthService(impl::AuthImpl& impl);

}  // namespace gateway::service::auth

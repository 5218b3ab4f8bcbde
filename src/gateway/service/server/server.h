#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/server/impl/server_impl.h"

namespace gateway::service::server {

// The process-wide implementation over the process-wide DeviceManager and
// server-matching handler (the one the device receive loop feeds).
impl::DefaultServerImpl& GetServerImpl();

// Registers the process-wide Server wrapper (ruvo.server.Server) over
// GetServerImpl.
void RegisterServerService(grpc::ServerBuilder& builder);

// A Server wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewServerService(impl::ServerImpl& impl);

}  // namespace gateway::service::server

#pragma once

#include <memory>

#include "gateway/service/server/impl/server_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::server {

// The process-wide implementation over the process-wide DeviceManager and
// server-matching handler (the one the device receive loop feeds).
impl::DefaultServerImpl& GetServerImpl();

// A Server wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewServerService(impl::ServerImpl& impl);

}  // namespace gateway::service::server

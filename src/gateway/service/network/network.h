#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/network/impl/network_impl.h"

namespace gateway::service::network {

// The process-wide implementation over the process-wide DeviceManager and
// configuration handler.
impl::DefaultNetworkImpl& GetNetworkImpl();

// Registers the process-wide Network wrapper (ruvo.network.Network) over
// GetNetworkImpl.
void RegisterNetworkService(grpc::ServerBuilder& builder);

// A Network wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewNetworkService(impl::NetworkImpl& impl);

}  // namespace gateway::service::network

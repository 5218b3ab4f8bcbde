#pragma once

#include <memory>

#include "gateway/service/network/impl/network_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::network {

// The process-wide implementation over the process-wide DeviceManager and
// configuration handler.
impl::DefaultNetworkImpl& GetNetworkImpl();

// A Network wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewNetworkService(impl::NetworkImpl& impl);

}  // namespace gateway::service::network

#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/udp/impl/udp_impl.h"

namespace gateway::service::udp {

// The process-wide implementation over the process-wide UDP command layer.
impl::DefaultUdpImpl& GetUdpImpl();

// Registers the process-wide UDP wrapper (ruvo.udp.UDP) over GetUdpImpl.
void RegisterUdpService(grpc::ServerBuilder& builder);

// A UDP wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewUdpService(impl::UdpImpl& impl);

}  // namespace gateway::service::udp

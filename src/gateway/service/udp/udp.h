#pragma once

#include <memory>

#include "gateway/service/udp/impl/udp_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::udp {

// The process-wide implementation over the process-wide UDP command layer.
impl::DefaultUdpImpl& GetUdpImpl();

// A UDP wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewUdpService(impl::UdpImpl& impl);

}  // namespace gateway::service::udp

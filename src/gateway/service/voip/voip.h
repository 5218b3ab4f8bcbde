#pragma once

#include <memory>

#include "gateway/service/voip/impl/voip_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::voip {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultVoipImpl& GetVoipImpl();

// A VOIP wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewVoipService(impl::VoipImpl& impl);

}  // namespace gateway::service::voip

#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/voip/impl/voip_impl.h"

namespace gateway::service::voip {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultVoipImpl& GetVoipImpl();

// Registers the process-wide VOIP wrapper (ruvo.voip.VOIP) over GetVoipImpl.
void RegisterVoipService(grpc::ServerBuilder& builder);

// A VOIP wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewVoipService(impl::VoipImpl& impl);

}  // namespace gateway::service::voip

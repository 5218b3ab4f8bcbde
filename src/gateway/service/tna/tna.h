#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/tna/impl/tna_impl.h"

namespace gateway::service::tna {

// The process-wide implementation over the process-wide DeviceManager,
// configuration facade and event handler.
impl::DefaultTNAImpl& GetTNAImpl();

// Registers the process-wide TNA wrapper (ruvo.tna.TNA) over GetTNAImpl.
void RegisterTNAService(grpc::ServerBuilder& builder);

// A TNA wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewTNAService(impl::TNAImpl& impl);

}  // namespace gateway::service::tna

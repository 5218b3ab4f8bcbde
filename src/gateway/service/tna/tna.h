#pragma once

#include <memory>

#include "gateway/service/tna/impl/tna_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::tna {

// The process-wide implementation over the process-wide DeviceManager,
// configuration facade and event handler.
impl::DefaultTNAImpl& GetTNAImpl();

// A TNA wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewTNAService(impl::TNAImpl& impl);

}  // namespace gateway::service::tna

#pragma once

#include <memory>

#include "gateway/service/wiegand/impl/wiegand_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::wiegand {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultWiegandImpl& GetWiegandImpl();

// A Wiegand wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewWiegandService(impl::WiegandImpl& impl);

}  // namespace gateway::service::wiegand

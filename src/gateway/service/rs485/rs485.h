#pragma once

#include <memory>

#include "gateway/service/rs485/impl/rs485_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::rs485 {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultRS485Impl& GetRS485Impl();

// An RS485 wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewRS485Service(impl::RS485Impl& impl);

}  // namespace gateway::service::rs485

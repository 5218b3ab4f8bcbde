#pragma once

#include <memory>

#include "gateway/service/time/impl/time_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::time {

// The process-wide implementation over the process-wide DeviceManager and
// device and configuration handlers.
impl::DefaultTimeImpl& GetTimeImpl();

// A Time wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewTimeService(impl::TimeImpl& impl);

}  // namespace gateway::service::time

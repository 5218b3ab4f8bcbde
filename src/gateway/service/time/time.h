#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/time/impl/time_impl.h"

namespace gateway::service::time {

// The process-wide implementation over the process-wide DeviceManager and
// device and configuration handlers.
impl::DefaultTimeImpl& GetTimeImpl();

// Registers the process-wide Time wrapper (ruvo.time.Time) over
// GetTimeImpl.
void RegisterTimeService(grpc::ServerBuilder& builder);

// A Time wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewTimeService(impl::TimeImpl& impl);

}  // namespace gateway::service::time

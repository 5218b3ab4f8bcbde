#pragma once

#include <memory>

#include "gateway/service/schedule/impl/schedule_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::schedule {

// The process-wide implementation over the process-wide DeviceManager and
// schedule command handler.
impl::DefaultScheduleImpl& GetScheduleImpl();

// A Schedule wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewScheduleService(impl::ScheduleImpl& impl);

}  // namespace gateway::service::schedule

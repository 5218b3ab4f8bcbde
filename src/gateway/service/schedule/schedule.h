#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/schedule/impl/schedule_impl.h"

namespace gateway::service::schedule {

// The process-wide implementation over the process-wide DeviceManager and
// schedule command handler.
impl::DefaultScheduleImpl& GetScheduleImpl();

// Registers the process-wide Schedule wrapper (ruvo.schedule.Schedule) over GetScheduleImpl.
void RegisterScheduleService(grpc::ServerBuilder& builder);

// A Schedule wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewScheduleService(impl::ScheduleImpl& impl);

}  // namespace gateway::service::schedule

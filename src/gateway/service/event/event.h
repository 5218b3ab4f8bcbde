#pragma once

#include <memory>

#include "gateway/service/event/impl/event_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::event {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultEventImpl& GetEventImpl();

// An Event wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewEventService(impl::EventImpl& impl);

}  // namespace gateway::service::event

#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/event/impl/event_impl.h"

namespace gateway::service::event {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultEventImpl& GetEventImpl();

// Registers the process-wide Event wrapper (ruvo.event.Event) over
// GetEventImpl.
void RegisterEventService(grpc::ServerBuilder& builder);

// An Event wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewEventService(impl::EventImpl& impl);

}  // namespace gateway::service::event

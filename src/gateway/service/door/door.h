#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/door/impl/door_impl.h"

namespace gateway::service::door {

// The process-wide implementation over the process-wide DeviceManager and
// door command handler.
impl::DefaultDoorImpl& GetDoorImpl();

// Registers the process-wide Door wrapper (ruvo.door.Door) over GetDoorImpl.
void RegisterDoorService(grpc::ServerBuilder& builder);

// A Door wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewDoorService(impl::DoorImpl& impl);

}  // namespace gateway::service::door

#pragma once

#include <memory>

#include "gateway/service/door/impl/door_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::door {

// The process-wide implementation over the process-wide DeviceManager and
// door command handler.
impl::DefaultDoorImpl& GetDoorImpl();

// A Door wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewDoorService(impl::DoorImpl& impl);

}  // namespace gateway::service::door

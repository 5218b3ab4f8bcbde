#pragma once

#include <memory>

#include "gateway/service/action/impl/action_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::action {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultActionImpl& GetActionImpl();

// A TriggerAction wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewActionService(impl::ActionImpl& impl);

}  // namespace gateway::service::action

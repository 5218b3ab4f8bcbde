#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/action/impl/action_impl.h"

namespace gateway::service::action {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultActionImpl& GetActionImpl();

// Registers the process-wide TriggerAction wrapper (ruvo.action.TriggerAction)
// over GetActionImpl.
void RegisterActionService(grpc::ServerBuilder& builder);

// A TriggerAction wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewActionService(impl::ActionImpl& impl);

}  // namespace gateway::service::action

/*
 * Builds the TriggerAction gRPC wrapper over an ActionImpl and reaches the process-wide
 * implementation and wrapper through the common registration templates, so callers of
 * ProcessService get one shared pair.
 */
#include "gateway/service/action/action.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/settings/service.h"
#include "gateway/service/service.h"
#include "orvelin/service/action/action.grpc.pb.h"

namespace gateway::service::action {

std::unique_ptr<grpc::Service> NewActionService(impl::ActionImpl& impl) {
  // The generic settings wrapper answers each TriggerAction RPC by calling into impl, which it
  // does not own, so impl must outlive the result.
  return common::settings::NewConfigService<ruvo::action::TriggerAction::Service>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultActionImpl& GetActionImpl() {
  // The device-manager and configuration-handler getters are passed as template arguments to build
  // the shared instance.
  return common::ProcessImpl<impl::DefaultActionImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler>();
}

// The process-wide wrapper pairs NewActionService with GetActionImpl.
grpc::Service& ProcessService() { return common::ProcessService<NewActionService, GetActionImpl>(); }

}  // namespace gateway::service::action

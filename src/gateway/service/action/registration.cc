// The process-wide TriggerAction service.

#include "gateway/service/action/action.h"
#include "gateway/service/settings_registration.h"
#include "orvelin/service/action/action.grpc.pb.h"

namespace gateway::service::action {

// Returns the settings helper's process-wide DefaultActionImpl.
impl::DefaultActionImpl& GetActionImpl() { return settings::ProcessImpl<impl::DefaultActionImpl>(); }

void RegisterActionService(grpc::ServerBuilder& builder) {
  // The template arguments name the gRPC base, the interface the wrapper holds and the concrete
  // implementation registered with builder.
  settings::RegisterConfigService<ruvo::action::TriggerAction::Service, impl::ActionImpl, impl::DefaultActionImpl>(
      builder);
}

}  // namespace gateway::service::action

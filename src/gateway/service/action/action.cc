#include "gateway/service/action/action.h"

#include "gateway/service/settings_service.h"
#include "orvelin/service/action/action.grpc.pb.h"

namespace gateway::service::action {

std::unique_ptr<grpc::Service> NewActionService(impl::ActionImpl& impl) {
  return settings::NewConfigService<ruvo::action::TriggerAction::Service>(impl);
}

}  // namespace gateway::service::action

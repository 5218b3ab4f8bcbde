#include "support/settings/settings_graph.h"

#include "gateway/service/action/action.h"
#include "gateway/service/status/status.h"
#include "gateway/service/system/system.h"

namespace settingstest {

SettingsGraph::SettingsGraph() {
  AddService(gateway::service::action::NewActionService(action_impl));
  AddService(gateway::service::status::NewStatusService(status_impl));
  AddService(gateway::service::system::NewSystemService(system_impl));
  Start();
  action = ruvo::action::TriggerAction::NewStub(NewChannel());
  status = ruvo::status::Status::NewStub(NewChannel());
  system = ruvo::system::System::NewStub(NewChannel());
}

}  // namespace settingstest

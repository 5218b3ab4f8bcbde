#include "support/settings/settings_graph.h"

#include "gateway/service/action/action.h"
#include "gateway/service/network/network.h"
#include "gateway/service/time/time.h"
#include "gateway/service/status/status.h"
#include "gateway/service/system/system.h"

namespace settingstest {

SettingsGraph::SettingsGraph() {
  AddService(gateway::service::action::NewActionService(action_impl));
  AddService(gateway::service::status::NewStatusService(status_impl));
  AddService(gateway::service::system::NewSystemService(system_impl));
  AddService(gateway::service::network::NewNetworkService(network_impl));
  AddService(gateway::service::time::NewTimeService(time_impl));
  Start();
  action = ruvo::action::TriggerAction::NewStub(NewChannel());
  status = ruvo::status::Status::NewStub(NewChannel());
  system = ruvo::system::System::NewStub(NewChannel());
  network = ruvo::network::Network::NewStub(NewChannel());
  time = ruvo::time::Time::NewStub(NewChannel());
}

}  // namespace settingstest

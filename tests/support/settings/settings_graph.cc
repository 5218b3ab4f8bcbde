/*
 * Builds the settings graph. It registers the wrapper of every settings service over its
 * implementation, starts the one gRPC server, then gives each service its own client stub on its
 * own channel.
 */
#include "support/settings/settings_graph.h"

#include "gateway/service/action/action.h"
#include "gateway/service/network/network.h"
#include "gateway/service/time/time.h"
#include "gateway/service/auth/auth.h"
#include "gateway/service/display/display.h"
#include "gateway/service/rtsp/rtsp.h"
#include "gateway/service/thermal/thermal.h"
#include "gateway/service/voip/voip.h"
#include "gateway/service/status/status.h"
#include "gateway/service/system/system.h"
#include "gateway/service/tna/tna.h"

namespace settingstest {

SettingsGraph::SettingsGraph() {
  // The implementations are members, built before this body runs, so the wrappers can refer to
  // them from the start.
  AddService(gateway::service::action::NewActionService(action_impl));
  AddService(gateway::service::status::NewStatusService(status_impl));
  AddService(gateway::service::system::NewSystemService(system_impl));
  AddService(gateway::service::network::NewNetworkService(network_impl));
  AddService(gateway::service::time::NewTimeService(time_impl));
  AddService(gateway::service::tna::NewTNAService(tna_impl));
  AddService(gateway::service::auth::NewAuthService(auth_impl));
  AddService(gateway::service::display::NewDisplayService(display_impl));
  AddService(gateway::service::thermal::NewThermalService(thermal_impl));
  AddService(gateway::service::rtsp::NewRtspService(rtsp_impl));
  AddService(gateway::service::voip::NewVoipService(voip_impl));
  // Every AddService must come before this line, because Start registers only what services_ holds
  // at that moment. The stubs must come after it, since NewChannel needs the port that Start
  // picked.
  Start();
  action = ruvo::action::TriggerAction::NewStub(NewChannel());
  status = ruvo::status::Status::NewStub(NewChannel());
  system = ruvo::system::System::NewStub(NewChannel());
  network = ruvo::network::Network::NewStub(NewChannel());
  time = ruvo::time::Time::NewStub(NewChannel());
  tna = ruvo::tna::TNA::NewStub(NewChannel());
  auth = ruvo::auth::Auth::NewStub(NewChannel());
  display = ruvo::display::Display::NewStub(NewChannel());
  thermal = ruvo::thermal::Thermal::NewStub(NewChannel());
  rtsp = ruvo::rtsp::RTSP::NewStub(NewChannel());
  voip = ruvo::voip::VOIP::NewStub(NewChannel());
}

}  // namespace settingstest

/*
 * Declares the graph that holds all settings services on one ConfigGraph: an event handler, one
 * implementation per service over the shared device manager and configuration facade, and one stub
 * per service. Members are built in declaration order, so each implementation refers only to base
 * members or to members declared above it. The constructor then registers the services, starts the
 * server and fills the stubs.
 */
#pragma once

// Every settings service on the shared service graph (one device link, a
// DeviceManager, the configuration facade, a TLS gRPC server), with one
// client stub each. A later settings service adds its implementation, its
// AddService line and its stub here.

#include <memory>

#include "gateway/service/action/impl/action_impl.h"
#include "gateway/service/auth/impl/auth_impl.h"
#include "gateway/service/display/impl/display_impl.h"
#include "gateway/service/network/impl/network_impl.h"
#include "gateway/service/rtsp/impl/rtsp_impl.h"
#include "gateway/service/status/impl/status_impl.h"
#include "gateway/service/system/impl/system_impl.h"
#include "gateway/service/thermal/impl/thermal_impl.h"
#include "gateway/service/time/impl/time_impl.h"
#include "gateway/service/tna/impl/tna_impl.h"
#include "gateway/service/voip/impl/voip_impl.h"
#include "orvelin/service/action/action.grpc.pb.h"
#include "orvelin/service/auth/auth.grpc.pb.h"
#include "orvelin/service/display/display.grpc.pb.h"
#include "orvelin/service/network/network.grpc.pb.h"
#include "orvelin/service/rtsp/rtsp.grpc.pb.h"
#include "orvelin/service/status/status.grpc.pb.h"
#include "orvelin/service/system/system.grpc.pb.h"
#include "orvelin/service/thermal/thermal.grpc.pb.h"
#include "orvelin/service/time/time.grpc.pb.h"
#include "orvelin/service/tna/tna.grpc.pb.h"
#include "orvelin/service/voip/voip.grpc.pb.h"
#include "proto/command/event/event.h"
#include "support/service/config_graph.h"

namespace settingstest {

// Derives from ConfigGraph, whose `config` member each implementation below takes.
class SettingsGraph : public servicetest::ConfigGraph {
 public:
  SettingsGraph();

  // Built from the link's async transport and the base's realtime registry. The TNA and Thermal
  // implementations take it, so it is declared before them.
  proto::command::event::DefaultEventHandler event_handler{link.async, *realtime};
  // These members are destroyed before the base destructor runs its Stop. Whoever owns the graph
  // must therefore stop the server first, as ServiceTest and StoppedFirst do.
  gateway::service::action::impl::DefaultActionImpl action_impl{manager, config};
  gateway::service::status::impl::DefaultStatusImpl status_impl{manager, config};
  gateway::service::system::impl::DefaultSystemImpl system_impl{manager, config};
  gateway::service::network::impl::DefaultNetworkImpl network_impl{manager, config};
  // Also takes the base's device handler, as the Display implementation does.
  gateway::service::time::impl::DefaultTimeImpl time_impl{manager, device_handler, config};
  gateway::service::tna::impl::DefaultTNAImpl tna_impl{manager, config, event_handler};
  gateway::service::auth::impl::DefaultAuthImpl auth_impl{manager, config};
  gateway::service::display::impl::DefaultDisplayImpl display_impl{manager, config, device_handler};
  gateway::service::thermal::impl::DefaultThermalImpl thermal_impl{manager, config, event_handler};
  gateway::service::rtsp::impl::DefaultRtspImpl rtsp_impl{manager, config};
  gateway::service::voip::impl::DefaultVoipImpl voip_impl{manager, config};
  // Each stub is null until the constructor fills it after Start; Stop leaves the stubs in place.
  std::unique_ptr<ruvo::action::TriggerAction::Stub> action;
  std::unique_ptr<ruvo::status::Status::Stub> status;
  std::unique_ptr<ruvo::system::System::Stub> system;
  std::unique_ptr<ruvo::network::Network::Stub> network;
  std::unique_ptr<ruvo::time::Time::Stub> time;
  std::unique_ptr<ruvo::tna::TNA::Stub> tna;
  std::unique_ptr<ruvo::auth::Auth::Stub> auth;
  std::unique_ptr<ruvo::display::Display::Stub> display;
  std::unique_ptr<ruvo::thermal::Thermal::Stub> thermal;
  std::unique_ptr<ruvo::rtsp::RTSP::Stub> rtsp;
  std::unique_ptr<ruvo::voip::VOIP::Stub> voip;
};

}  // namespace settingstest

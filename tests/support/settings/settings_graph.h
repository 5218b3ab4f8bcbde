#pragma once

// Every settings service on the shared service graph (one device link, a
// DeviceManager, the configuration facade, a TLS gRPC server), with one
// client stub each. A later settings service adds its implementation, its
// AddService line and its stub here.

#include <memory>

#include "gateway/service/action/impl/action_impl.h"
#include "gateway/service/status/impl/status_impl.h"
#include "gateway/service/system/impl/system_impl.h"
#include "orvelin/service/action/action.grpc.pb.h"
#include "orvelin/service/status/status.grpc.pb.h"
#include "orvelin/service/system/system.grpc.pb.h"
#include "support/service/service_graph.h"

namespace settingstest {

class SettingsGraph : public servicetest::ServiceGraph {
 public:
  SettingsGraph();

  gateway::service::action::impl::DefaultActionImpl action_impl{manager, config};
  gateway::service::status::impl::DefaultStatusImpl status_impl{manager, config};
  gateway::service::system::impl::DefaultSystemImpl system_impl{manager, config};
  std::unique_ptr<ruvo::action::TriggerAction::Stub> action;
  std::unique_ptr<ruvo::status::Status::Stub> status;
  std::unique_ptr<ruvo::system::System::Stub> system;
};

}  // namespace settingstest

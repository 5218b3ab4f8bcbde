#pragma once

// The process-wide implementation and registration of a settings service
// (see settings.h), over the process-wide DeviceManager and configuration
// facade. Only a service's registration.cc includes this, so code that uses
// only the wrapper does not pull in the singletons.

#include "gateway/service/settings_service.h"

namespace gateway::service::settings {

template <typename DefaultImpl>
DefaultImpl& ProcessImpl() {
  static auto* impl = new DefaultImpl(proto::device::GetManager(), proto::command::config::GetConfigHandler());
  return *impl;
}

template <typename GeneratedService, typename Interface, typename DefaultImpl>
void RegisterConfigService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service =
      NewConfigService<GeneratedService, Interface>(ProcessImpl<DefaultImpl>()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::settings

// The process-wide Thermal service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/thermal/thermal.h"

namespace gateway::service::thermal {

impl::DefaultThermalImpl& GetThermalImpl() {
  static auto* thermal_impl =
      new impl::DefaultThermalImpl(proto::device::GetManager(), proto::command::config::GetConfigHandler(),
                                   proto::command::event::GetEventHandler());
  return *thermal_impl;
}

void RegisterThermalService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewThermalService(GetThermalImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::thermal

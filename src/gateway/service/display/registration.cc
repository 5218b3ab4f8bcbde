// The process-wide Display service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/display/display.h"

namespace gateway::service::display {

impl::DefaultDisplayImpl& GetDisplayImpl() {
  static auto* display_impl =
      new impl::DefaultDisplayImpl(proto::device::GetManager(), proto::command::config::GetConfigHandler(),
                                   proto::command::device::GetDeviceHandler());
  return *display_impl;
}

void RegisterDisplayService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewDisplayService(GetDisplayImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::display

/*
 * Builds the System gRPC wrapper over any SystemImpl through the shared settings frame. It also
 * provides the process-wide implementation and wrapper that service.cc's table registers.
 */
#include "gateway/service/system/system.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/settings/service.h"
#include "gateway/service/service.h"
#include "orvelin/service/system/system.grpc.pb.h"

namespace gateway::service::system {

std::unique_ptr<grpc::Service> NewSystemService(impl::SystemImpl& impl) {
  // The caller keeps ownership of `impl`.
  return common::settings::NewConfigService<ruvo::system::System::Service>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultSystemImpl& GetSystemImpl() {
  // The template arguments are getters that are called only on the first use.
  return common::ProcessImpl<impl::DefaultSystemImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewSystemService, GetSystemImpl>(); }

}  // namespace gateway::service::system

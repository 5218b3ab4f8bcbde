/*
 * Builds the Status gRPC wrapper over any StatusImpl through the shared settings frame. It also
 * provides the process-wide implementation and wrapper that service.cc's table registers.
 */
#include "gateway/service/status/status.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/settings/service.h"
#include "gateway/service/service.h"
#include "orvelin/service/status/status.grpc.pb.h"

namespace gateway::service::status {

std::unique_ptr<grpc::Service> NewStatusService(impl::StatusImpl& impl) {
  // The caller keeps ownership of `impl`.
  return common::settings::NewConfigService<ruvo::status::Status::Service>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultStatusImpl& GetStatusImpl() {
  // The template arguments are getters that are called only on the first use.
  return common::ProcessImpl<impl::DefaultStatusImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewStatusService, GetStatusImpl>(); }

}  // namespace gateway::service::status

/*
 * Builds the Auth gRPC wrapper over an AuthImpl and reaches the process-wide implementation and
 * wrapper through the common registration templates.
 */
#include "gateway/service/auth/auth.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/settings/service.h"
#include "gateway/service/service.h"
#include "orvelin/service/auth/auth.grpc.pb.h"

namespace gateway::service::auth {

std::unique_ptr<grpc::Service> NewAuthService(impl::AuthImpl& impl) {
  // The generic settings wrapper; every Auth RPC calls into impl, which must outlive the result.
  return common::settings::NewConfigService<ruvo::auth::Auth::Service>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultAuthImpl& GetAuthImpl() {
  // Instantiated with the device-manager and configuration-handler getters that supply its
  // dependencies.
  return common::ProcessImpl<impl::DefaultAuthImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler>();
}

// The process-wide wrapper pairs NewAuthService with GetAuthImpl.
grpc::Service& ProcessService() { return common::ProcessService<NewAuthService, GetAuthImpl>(); }

}  // namespace gateway::service::auth

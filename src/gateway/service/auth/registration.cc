// The process-wide Auth service.

#include "gateway/service/auth/auth.h"
#include "gateway/service/settings_registration.h"
#include "orvelin/service/auth/auth.grpc.pb.h"

namespace gateway::service::auth {

// Returns the settings helper's process-wide DefaultAuthImpl.
impl::DefaultAuthImpl& GetAuthImpl() { return settings::ProcessImpl<impl::DefaultAuthImpl>(); }

void RegisterAuthService(grpc::ServerBuilder& builder) {
  // The template arguments name the gRPC base, the interface the wrapper holds and the concrete
  // implementation registered with builder.
  settings::RegisterConfigService<ruvo::auth::Auth::Service, impl::AuthImpl, impl::DefaultAuthImpl>(
      builder);
}

}  // namespace gateway::service::auth

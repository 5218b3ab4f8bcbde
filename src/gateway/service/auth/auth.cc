#include "gateway/service/auth/auth.h"

#include "gateway/service/settings_service.h"
#include "orvelin/service/auth/auth.grpc.pb.h"

namespace gateway::service::auth {

std::unique_ptr<grpc::Service> NewAuthService(impl::AuthImpl& impl) {
  return settings::NewConfigService<ruvo::auth::Auth::Service>(impl);
}

}  // namespace gateway::service::auth

// The process-wide Status service.

#include "gateway/service/status/status.h"
#include "gateway/service/settings_registration.h"
#include "orvelin/service/status/status.grpc.pb.h"

namespace gateway::service::status {

// This is the ProcessImpl singleton, built on the first call over GetManager and GetConfigHandler.
impl::DefaultStatusImpl& GetStatusImpl() { return settings::ProcessImpl<impl::DefaultStatusImpl>(); }

// The wrapper is created once, and a repeated call registers the same pointer again.
void RegisterStatusService(grpc::ServerBuilder& builder) {
  settings::RegisterConfigService<ruvo::status::Status::Service, impl::StatusImpl, impl::DefaultStatusImpl>(
      builder);
}

}  // namespace gateway::service::status

// The process-wide System service.

#include "gateway/service/system/system.h"
#include "gateway/service/settings_registration.h"
#include "orvelin/service/system/system.grpc.pb.h"

namespace gateway::service::system {

// This is the ProcessImpl singleton, built on the first call over GetManager and GetConfigHandler.
impl::DefaultSystemImpl& GetSystemImpl() { return settings::ProcessImpl<impl::DefaultSystemImpl>(); }

// The wrapper is created once, and a repeated call registers the same pointer again.
void RegisterSystemService(grpc::ServerBuilder& builder) {
  settings::RegisterConfigService<ruvo::system::System::Service, impl::SystemImpl, impl::DefaultSystemImpl>(
      builder);
}

}  // namespace gateway::service::system

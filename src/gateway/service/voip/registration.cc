// The process-wide VOIP service.

#include "gateway/service/voip/voip.h"
#include "gateway/service/settings_registration.h"
#include "orvelin/service/voip/voip.grpc.pb.h"

namespace gateway::service::voip {

// Returns the DefaultVoipImpl that settings::ProcessImpl holds.
impl::DefaultVoipImpl& GetVoipImpl() { return settings::ProcessImpl<impl::DefaultVoipImpl>(); }

void RegisterVoipService(grpc::ServerBuilder& builder) {
  // Registers VOIP with VoipImpl as the interface type and DefaultVoipImpl as the implementation
  // type.
  settings::RegisterConfigService<ruvo::voip::VOIP::Service, impl::VoipImpl, impl::DefaultVoipImpl>(builder);
}

}  // namespace gateway::service::voip

/*
 * Builds the VOIP gRPC service as a generic settings wrapper over a VoipImpl, and provides the
 * process-wide implementation; ProcessService combines NewVoipService with GetVoipImpl.
 */
#include "gateway/service/voip/voip.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/settings/service.h"
#include "gateway/service/service.h"
#include "orvelin/service/voip/voip.grpc.pb.h"

namespace gateway::service::voip {

std::unique_ptr<grpc::Service> NewVoipService(impl::VoipImpl& impl) {
  return common::settings::NewConfigService<ruvo::voip::VOIP::Service>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultVoipImpl& GetVoipImpl() {
  // Built from the process-wide device manager and config handler getters.
  return common::ProcessImpl<impl::DefaultVoipImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler>();
}

// Wraps the process-wide implementation returned by GetVoipImpl.
grpc::Service& ProcessService() { return common::ProcessService<NewVoipService, GetVoipImpl>(); }

}  // namespace gateway::service::voip

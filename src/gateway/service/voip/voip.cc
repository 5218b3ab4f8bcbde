#include "gateway/service/voip/voip.h"

#include "gateway/service/settings_service.h"
#include "orvelin/service/voip/voip.grpc.pb.h"

namespace gateway::service::voip {

std::unique_ptr<grpc::Service> NewVoipService(impl::VoipImpl& impl) {
  return settings::NewConfigService<ruvo::voip::VOIP::Service>(impl);
}

}  // namespace gateway::service::voip

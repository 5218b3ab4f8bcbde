#include "gateway/service/system/system.h"

#include "gateway/service/settings_service.h"
#include "orvelin/service/system/system.grpc.pb.h"

namespace gateway::service::system {

std::unique_ptr<grpc::Service> NewSystemService(impl::SystemImpl& impl) {
  return settings::NewConfigService<ruvo::system::System::Service>(impl);
}

}  // namespace gateway::service::system

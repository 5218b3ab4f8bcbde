#include "gateway/service/status/status.h"

#include "gateway/service/settings_service.h"
#include "orvelin/service/status/status.grpc.pb.h"

namespace gateway::service::status {

std::unique_ptr<grpc::Service> NewStatusService(impl::StatusImpl& impl) {
  return settings::NewConfigService<ruvo::status::Status::Service>(impl);
}

}  // namespace gateway::service::status

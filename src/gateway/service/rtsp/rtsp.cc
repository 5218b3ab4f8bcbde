/*
 * Builds the RTSP gRPC service. NewRtspService wraps any RtspImpl through the shared
 * configuration-service factory. ProcessService returns one wrapper over the process-wide
 * DefaultRtspImpl, which GetRtspImpl builds from the device manager and the config handler.
 */
#include "gateway/service/rtsp/rtsp.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/settings/service.h"
#include "gateway/service/service.h"
#include "orvelin/service/rtsp/rtsp.grpc.pb.h"

namespace gateway::service::rtsp {

std::unique_ptr<grpc::Service> NewRtspService(impl::RtspImpl& impl) {
  return common::settings::NewConfigService<ruvo::rtsp::RTSP::Service>(impl);
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultRtspImpl& GetRtspImpl() {
  return common::ProcessImpl<impl::DefaultRtspImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewRtspService, GetRtspImpl>(); }

}  // namespace gateway::service::rtsp

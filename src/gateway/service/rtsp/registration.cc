// The process-wide RTSP service.

#include "gateway/service/rtsp/rtsp.h"
#include "gateway/service/settings_registration.h"
#include "orvelin/service/rtsp/rtsp.grpc.pb.h"

namespace gateway::service::rtsp {

// Returns the process-wide settings implementation that settings::ProcessImpl holds for this type.
impl::DefaultRtspImpl& GetRtspImpl() { return settings::ProcessImpl<impl::DefaultRtspImpl>(); }

void RegisterRtspService(grpc::ServerBuilder& builder) {
  // Registers the RTSP gRPC service over the process-wide DefaultRtspImpl.
  settings::RegisterConfigService<ruvo::rtsp::RTSP::Service, impl::RtspImpl, impl::DefaultRtspImpl>(builder);
}

}  // namespace gateway::service::rtsp

#include "gateway/service/rtsp/rtsp.h"

#include "gateway/service/settings_service.h"
#include "orvelin/service/rtsp/rtsp.grpc.pb.h"

namespace gateway::service::rtsp {

std::unique_ptr<grpc::Service> NewRtspService(impl::RtspImpl& impl) {
  return settings::NewConfigService<ruvo::rtsp::RTSP::Service>(impl);
}

}  // namespace gateway::service::rtsp

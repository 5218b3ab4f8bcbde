/*
 * Exposes a FaceImpl as the gRPC Face service. A private wrapper class lists the forwarded unary
 * calls and is bound to its implementation through Init. The process-wide implementation and
 * service are built by the shared registration templates over the process-wide device manager,
 * face handler and config handler.
 */
#include "gateway/service/face/face.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/face/face.grpc.pb.h"

namespace gateway::service::face {
namespace {

class faceServer final : public common::Wrapper<ruvo::face::Face::Service, impl::FaceImpl> {
 public:
  GATEWAY_FORWARD_UNARY(Scan)
  GATEWAY_FORWARD_UNARY(Extract)
  GATEWAY_FORWARD_UNARY(Normalize)
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
  GATEWAY_FORWARD_UNARY(GetAuthGroup)
  GATEWAY_FORWARD_UNARY(AddAuthGroup)
  GATEWAY_FORWARD_UNARY(AddAuthGroupMulti)
  GATEWAY_FORWARD_UNARY(DeleteAuthGroup)
  GATEWAY_FORWARD_UNARY(DeleteAuthGroupMulti)
  GATEWAY_FORWARD_UNARY(DeleteAllAuthGroup)
  GATEWAY_FORWARD_UNARY(DeleteAllAuthGroupMulti)
};

}  // namespace

// Init receives the caller's object by address, so `impl` must outlive the returned service.
std::unique_ptr<grpc::Service> NewFaceService(impl::FaceImpl& impl) {
  auto server = std::make_unique<faceServer>();
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultFaceImpl& GetFaceImpl() {
  // The getters are listed in the order of DefaultFaceImpl's constructor: devices, face commands,
  // then configuration.
  return common::ProcessImpl<impl::DefaultFaceImpl, proto::device::GetManager,
                             proto::command::face::GetFaceHandler,
                             proto::command::config::GetConfigHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewFaceService, GetFaceImpl>(); }

}  // namespace gateway::service::face

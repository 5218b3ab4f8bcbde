/*
 * Adapts the generated Finger gRPC service to a FingerImpl. A wrapper forwards each unary call to
 * the implementation it was given in Init. NewFingerService builds that wrapper over a
 * caller-owned implementation, and the last two functions tie a process-wide implementation to one
 * process-wide service.
 */
#include "gateway/service/finger/finger.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/finger/finger.grpc.pb.h"

namespace gateway::service::finger {
namespace {

// Each GATEWAY_FORWARD_UNARY line covers one RPC of the generated service.
class fingerServer final : public common::Wrapper<ruvo::finger::Finger::Service, impl::FingerImpl> {
 public:
  GATEWAY_FORWARD_UNARY(Scan)
  GATEWAY_FORWARD_UNARY(GetImage)
  GATEWAY_FORWARD_UNARY(Verify)
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewFingerService(impl::FingerImpl& impl) {
  auto server = std::make_unique<fingerServer>();
  // Init hands the wrapper the implementation it serves; impl must outlive the returned service.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultFingerImpl& GetFingerImpl() {
  return common::ProcessImpl<impl::DefaultFingerImpl, proto::device::GetManager,
                             proto::command::finger::GetFingerHandler,
                             proto::command::config::GetConfigHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewFingerService, GetFingerImpl>(); }

}  // namespace gateway::service::finger

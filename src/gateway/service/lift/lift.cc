/*
 * Exposes a LiftImpl as the gRPC Lift service by declaring its nine unary calls on a wrapper that
 * is initialised with one implementation, and builds the process-wide instance over the device
 * manager and the lift command handler.
 */
#include "gateway/service/lift/lift.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/lift/lift.grpc.pb.h"

namespace gateway::service::lift {
namespace {

class liftServer final : public common::Wrapper<ruvo::lift::Lift::Service, impl::LiftImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetList)
  GATEWAY_FORWARD_UNARY(GetStatus)
  GATEWAY_FORWARD_UNARY(Add)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(Activate)
  GATEWAY_FORWARD_UNARY(Deactivate)
  GATEWAY_FORWARD_UNARY(Release)
  GATEWAY_FORWARD_UNARY(SetAlarm)
};

}  // namespace

std::unique_ptr<grpc::Service> NewLiftService(impl::LiftImpl& impl) {
  auto server = std::make_unique<liftServer>();
  // Init gets only the address of impl, so the caller keeps ownership and impl must outlive the
  // returned service.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultLiftImpl& GetLiftImpl() {
  return common::ProcessImpl<impl::DefaultLiftImpl, proto::device::GetManager, proto::command::lift::GetLiftHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewLiftService, GetLiftImpl>(); }

}  // namespace gateway::service::lift

/*
 * Exposes a UserImpl as the gRPC User service: userServer forwards each unary RPC to the
 * implementation it received through Init, and NewUserService builds one such wrapper. GetUserImpl
 * and ProcessService bind the process-wide implementation and wrapper through the common
 * registration templates.
 */
#include "gateway/service/user/user.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/user/user.grpc.pb.h"

namespace gateway::service::user {
namespace {

class userServer final : public common::Wrapper<ruvo::user::User::Service, impl::UserImpl> {
 public:
  // Each macro line forwards the named RPC to the same-named UserImpl method; an RPC not listed
  // here is not forwarded by this class.
  GATEWAY_FORWARD_UNARY(GetList)
  GATEWAY_FORWARD_UNARY(Get)
  GATEWAY_FORWARD_UNARY(GetPartial)
  GATEWAY_FORWARD_UNARY(Enroll)
  GATEWAY_FORWARD_UNARY(EnrollMulti)
  GATEWAY_FORWARD_UNARY(Update)
  GATEWAY_FORWARD_UNARY(UpdateMulti)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteMulti)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(DeleteAllMulti)
  GATEWAY_FORWARD_UNARY(GetCard)
  GATEWAY_FORWARD_UNARY(SetCard)
  GATEWAY_FORWARD_UNARY(SetCardMulti)
  GATEWAY_FORWARD_UNARY(GetFinger)
  GATEWAY_FORWARD_UNARY(SetFinger)
  GATEWAY_FORWARD_UNARY(SetFingerMulti)
  GATEWAY_FORWARD_UNARY(GetFace)
  GATEWAY_FORWARD_UNARY(SetFace)
  GATEWAY_FORWARD_UNARY(SetFaceMulti)
  GATEWAY_FORWARD_UNARY(GetAccessGroup)
  GATEWAY_FORWARD_UNARY(SetAccessGroup)
  GATEWAY_FORWARD_UNARY(SetAccessGroupMulti)
  GATEWAY_FORWARD_UNARY(GetJobCode)
  GATEWAY_FORWARD_UNARY(SetJobCode)
  GATEWAY_FORWARD_UNARY(SetJobCodeMulti)
  GATEWAY_FORWARD_UNARY(GetPINHash)
  GATEWAY_FORWARD_UNARY(GetPINHashWithKey)
  GATEWAY_FORWARD_UNARY(GetStatistic)
};

}  // namespace

std::unique_ptr<grpc::Service> NewUserService(impl::UserImpl& impl) {
  auto server = std::make_unique<userServer>();
  // Init receives only the address, so the wrapper works on whatever implementation is passed, a
  // test double included.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultUserImpl& GetUserImpl() {
  // The template arguments are the getter functions for the three dependencies, in the
  // constructor's order: device manager, user handler, extension handler.
  return common::ProcessImpl<impl::DefaultUserImpl, proto::device::GetManager,
                             proto::command::user::GetUserHandler,
                             proto::command::user::ext::GetUserExtHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewUserService, GetUserImpl>(); }

}  // namespace gateway::service::user

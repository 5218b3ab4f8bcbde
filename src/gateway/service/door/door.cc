/*
 * Exposes the Door gRPC service by forwarding each unary RPC unchanged to a DoorImpl, and builds
 * the process-wide implementation and service through the common/registration.h helpers.
 */
#include "gateway/service/door/door.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/door/door.grpc.pb.h"

namespace gateway::service::door {
namespace {

class doorServer final : public common::Wrapper<ruvo::door::Door::Service, impl::DoorImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetList)
  GATEWAY_FORWARD_UNARY(GetStatus)
  GATEWAY_FORWARD_UNARY(Add)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(Lock)
  GATEWAY_FORWARD_UNARY(Unlock)
  GATEWAY_FORWARD_UNARY(Release)
  GATEWAY_FORWARD_UNARY(SetAlarm)
};

}  // namespace

// Init hands the wrapper a pointer to impl, so impl must stay alive for as long as the returned
// service is in use.
std::unique_ptr<grpc::Service> NewDoorService(impl::DoorImpl& impl) {
  auto server = std::make_unique<doorServer>();
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultDoorImpl& GetDoorImpl() {
  // The implementation is built over the process-wide device manager and door handler, whose
  // getters are passed as template arguments.
  return common::ProcessImpl<impl::DefaultDoorImpl, proto::device::GetManager, proto::command::door::GetDoorHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewDoorService, GetDoorImpl>(); }

}  // namespace gateway::service::door

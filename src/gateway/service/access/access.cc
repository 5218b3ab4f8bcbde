/*
 * Serves an AccessImpl as the gRPC Access service. accessServer, a common::Wrapper over the
 * generated service, lists each of the 21 unary RPCs through GATEWAY_FORWARD_UNARY, and Init binds
 * it to an implementation. The process-wide instance pairs DefaultAccessImpl with the process-wide
 * device manager and access handler.
 */
#include "gateway/service/access/access.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/access/access.grpc.pb.h"

namespace gateway::service::access {
namespace {

class accessServer final : public common::Wrapper<ruvo::access::Access::Service, impl::AccessImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetList)
  GATEWAY_FORWARD_UNARY(Add)
  GATEWAY_FORWARD_UNARY(AddMulti)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteMulti)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(DeleteAllMulti)
  GATEWAY_FORWARD_UNARY(GetLevelList)
  GATEWAY_FORWARD_UNARY(AddLevel)
  GATEWAY_FORWARD_UNARY(AddLevelMulti)
  GATEWAY_FORWARD_UNARY(DeleteLevel)
  GATEWAY_FORWARD_UNARY(DeleteLevelMulti)
  GATEWAY_FORWARD_UNARY(DeleteAllLevel)
  GATEWAY_FORWARD_UNARY(DeleteAllLevelMulti)
  GATEWAY_FORWARD_UNARY(GetFloorLevelList)
  GATEWAY_FORWARD_UNARY(AddFloorLevel)
  GATEWAY_FORWARD_UNARY(AddFloorLevelMulti)
  GATEWAY_FORWARD_UNARY(DeleteFloorLevel)
  GATEWAY_FORWARD_UNARY(DeleteFloorLevelMulti)
  GATEWAY_FORWARD_UNARY(DeleteAllFloorLevel)
  GATEWAY_FORWARD_UNARY(DeleteAllFloorLevelMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewAccessService(impl::AccessImpl& impl) {
  auto server = std::make_unique<accessServer>();
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultAccessImpl& GetAccessImpl() {
  // The two getters are listed in the order DefaultAccessImpl's constructor takes its device
  // manager and its handler.
  return common::ProcessImpl<impl::DefaultAccessImpl, proto::device::GetManager,
                             proto::command::access::GetAccessHandler>();
}

// The process-wide service is built by NewAccessService over the implementation GetAccessImpl
// returns.
grpc::Service& ProcessService() { return common::ProcessService<NewAccessService, GetAccessImpl>(); }

}  // namespace gateway::service::access

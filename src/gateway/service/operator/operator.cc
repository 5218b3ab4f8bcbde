/*
 * Exposes an OperatorImpl as the gRPC Operator service by declaring its seven unary calls on a
 * wrapper. It also builds the process-wide instance over the device manager and the operator
 * command handler.
 */
#include "gateway/service/operator/operator.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/operator/operator.grpc.pb.h"

namespace gateway::service::operators {
namespace {

class operatorServer final : public common::Wrapper<ruvo::operator_::Operator::Service, impl::OperatorImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetList)
  GATEWAY_FORWARD_UNARY(Add)
  GATEWAY_FORWARD_UNARY(AddMulti)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteMulti)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(DeleteAllMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewOperatorService(impl::OperatorImpl& impl) {
  auto server = std::make_unique<operatorServer>();
  // Init is handed only the address of impl. The caller keeps ownership and must keep impl alive
  // for as long as the service is in use.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultOperatorImpl& GetOperatorImpl() {
  return common::ProcessImpl<impl::DefaultOperatorImpl, proto::device::GetManager,
                             proto::command::operators::GetOperatorHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewOperatorService, GetOperatorImpl>(); }

}  // namespace gateway::service::operators

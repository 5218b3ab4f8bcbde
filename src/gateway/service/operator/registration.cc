// The process-wide Operator service, apart from the wrapper so that code
// using only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/operator/operator.h"

namespace gateway::service::operators {

impl::DefaultOperatorImpl& GetOperatorImpl() {
  static auto* operator_impl =
      new impl::DefaultOperatorImpl(proto::device::GetManager(), proto::command::operators::GetOperatorHandler());
  return *operator_impl;
}

void RegisterOperatorService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewOperatorService(GetOperatorImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::operators

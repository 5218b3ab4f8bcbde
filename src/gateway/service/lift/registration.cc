// The process-wide Lift service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/lift/lift.h"

namespace gateway::service::lift {

impl::DefaultLiftImpl& GetLiftImpl() {
  static auto* lift_impl = new impl::DefaultLiftImpl(proto::device::GetManager(), proto::command::lift::GetLiftHandler());
  return *lift_impl;
}

void RegisterLiftService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewLiftService(GetLiftImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::lift

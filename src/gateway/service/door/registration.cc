// The process-wide Door service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/door/door.h"

namespace gateway::service::door {

impl::DefaultDoorImpl& GetDoorImpl() {
  static auto* door_impl = new impl::DefaultDoorImpl(proto::device::GetManager(), proto::command::door::GetDoorHandler());
  return *door_impl;
}

void RegisterDoorService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewDoorService(GetDoorImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::door

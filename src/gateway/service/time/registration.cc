// The process-wide Time service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/time/time.h"

namespace gateway::service::time {

impl::DefaultTimeImpl& GetTimeImpl() {
  static auto* time_impl = new impl::DefaultTimeImpl(proto::device::GetManager(), proto::command::device::GetDeviceHandler(),
                                                     proto::command::config::GetConfigHandler());
  return *time_impl;
}

void RegisterTimeService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewTimeService(GetTimeImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::time

// The process-wide Schedule service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/schedule/schedule.h"

namespace gateway::service::schedule {

impl::DefaultScheduleImpl& GetScheduleImpl() {
  static auto* schedule_impl = new impl::DefaultScheduleImpl(proto::device::GetManager(), proto::command::schedule::GetScheduleHandler());
  return *schedule_impl;
}

void RegisterScheduleService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewScheduleService(GetScheduleImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::schedule

/*
 * Exposes the Schedule gRPC service. scheduleServer forwards each unary RPC to the ScheduleImpl
 * given to Init. NewScheduleService builds one over any implementation, and ProcessService returns
 * the wrapper over the process-wide DefaultScheduleImpl.
 */
#include "gateway/service/schedule/schedule.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/schedule/schedule.grpc.pb.h"

namespace gateway::service::schedule {
namespace {

class scheduleServer final : public common::Wrapper<ruvo::schedule::Schedule::Service, impl::ScheduleImpl> {
 public:
  // One forwarding line for each RPC, fourteen in all, matching the fourteen ScheduleImpl methods.
  GATEWAY_FORWARD_UNARY(GetList)
  GATEWAY_FORWARD_UNARY(Add)
  GATEWAY_FORWARD_UNARY(AddMulti)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_UNARY(DeleteMulti)
  GATEWAY_FORWARD_UNARY(DeleteAll)
  GATEWAY_FORWARD_UNARY(DeleteAllMulti)
  GATEWAY_FORWARD_UNARY(GetHolidayList)
  GATEWAY_FORWARD_UNARY(AddHoliday)
  GATEWAY_FORWARD_UNARY(AddHolidayMulti)
  GATEWAY_FORWARD_UNARY(DeleteHoliday)
  GATEWAY_FORWARD_UNARY(DeleteHolidayMulti)
  GATEWAY_FORWARD_UNARY(DeleteAllHoliday)
  GATEWAY_FORWARD_UNARY(DeleteAllHolidayMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewScheduleService(impl::ScheduleImpl& impl) {
  auto server = std::make_unique<scheduleServer>();
  // Init receives a raw pointer, so impl must outlive the returned service.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultScheduleImpl& GetScheduleImpl() {
  return common::ProcessImpl<impl::DefaultScheduleImpl, proto::device::GetManager,
                             proto::command::schedule::GetScheduleHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewScheduleService, GetScheduleImpl>(); }

}  // namespace gateway::service::schedule

#include "gateway/service/schedule/schedule.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/schedule/schedule.grpc.pb.h"

namespace gateway::service::schedule {
namespace {

class scheduleServer final : public Wrapper<ruvo::schedule::Schedule::Service, impl::ScheduleImpl> {
 public:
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
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::schedule

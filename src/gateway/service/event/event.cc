/*
 * Exposes the Event gRPC service. Unary RPCs are forwarded to an EventImpl, and
 * SubscribeRealtimeLog is forwarded as a raw-callback streaming method. The file also builds the
 * process-wide implementation over the device manager and the event and config handlers.
 */
#include "gateway/service/event/event.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/stream_reactor.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/event/event.grpc.pb.h"

namespace gateway::service::event {
namespace {

using Base = ruvo::event::Event::WithRawCallbackMethod_SubscribeRealtimeLog<ruvo::event::Event::Service>;

// Because the base marks SubscribeRealtimeLog as a raw callback method, that RPC goes through the
// stream forwarder instead of the unary one.
class eventServer final : public common::Wrapper<Base, impl::EventImpl> {
 public:
  GATEWAY_FORWARD_UNARY(EnableMonitoring)
  GATEWAY_FORWARD_UNARY(EnableMonitoringMulti)
  GATEWAY_FORWARD_UNARY(DisableMonitoring)
  GATEWAY_FORWARD_UNARY(DisableMonitoringMulti)
  GATEWAY_FORWARD_STREAM(SubscribeRealtimeLog)
  GATEWAY_FORWARD_UNARY(GetLog)
  GATEWAY_FORWARD_UNARY(GetLogWithFilter)
  GATEWAY_FORWARD_UNARY(GetImageLog)
  GATEWAY_FORWARD_UNARY(GetImageFilter)
  GATEWAY_FORWARD_UNARY(SetImageFilter)
  GATEWAY_FORWARD_UNARY(SetImageFilterMulti)
  GATEWAY_FORWARD_UNARY(ClearLog)
  GATEWAY_FORWARD_UNARY(ClearLogMulti)
};

}  // namespace

// The wrapper holds a pointer to impl, so impl must outlive the returned service.
std::unique_ptr<grpc::Service> NewEventService(impl::EventImpl& impl) {
  auto server = std::make_unique<eventServer>();
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultEventImpl& GetEventImpl() {
  return common::ProcessImpl<impl::DefaultEventImpl, proto::device::GetManager,
                             proto::command::event::GetEventHandler,
                             proto::command::config::GetConfigHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewEventService, GetEventImpl>(); }

}  // namespace gateway::service::event

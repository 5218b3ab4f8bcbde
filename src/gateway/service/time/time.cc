/*
 * Builds the Time service's gRPC wrapper and its process-wide instances. timeServer declares the
 * nine unary RPCs through GATEWAY_FORWARD_UNARY over the TimeImpl passed to Init. NewTimeService
 * wraps a caller's implementation, while GetTimeImpl and ProcessService build the process-wide
 * ones through the common registration helpers.
 */
#include "gateway/service/time/time.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/time/time.grpc.pb.h"

namespace gateway::service::time {
namespace {

class timeServer final : public common::Wrapper<ruvo::time::Time::Service, impl::TimeImpl> {
 public:
  GATEWAY_FORWARD_UNARY(Get)
  GATEWAY_FORWARD_UNARY(Set)
  GATEWAY_FORWARD_UNARY(SetMulti)
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
  GATEWAY_FORWARD_UNARY(GetDSTConfig)
  GATEWAY_FORWARD_UNARY(SetDSTConfig)
  GATEWAY_FORWARD_UNARY(SetDSTConfigMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewTimeService(impl::TimeImpl& impl) {
  auto server = std::make_unique<timeServer>();
  // Init receives the implementation's address before the wrapper is returned, so a caller never
  // holds a wrapper without one.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultTimeImpl& GetTimeImpl() {
  return common::ProcessImpl<impl::DefaultTimeImpl, proto::device::GetManager,
                             proto::command::device::GetDeviceHandler,
                             proto::command::config::GetConfigHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewTimeService, GetTimeImpl>(); }

}  // namespace gateway::service::time

/*
 * Exposes a WiegandImpl as the gRPC Wiegand service. wiegandServer forwards each of its six unary
 * RPCs to the implementation handed over through Init, and ProcessService pairs this wrapper with
 * the process-wide implementation.
 */
#include "gateway/service/wiegand/wiegand.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/wiegand/wiegand.grpc.pb.h"

namespace gateway::service::wiegand {
namespace {

class wiegandServer final : public common::Wrapper<ruvo::wiegand::Wiegand::Service, impl::WiegandImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
  GATEWAY_FORWARD_UNARY(SearchDevice)
  GATEWAY_FORWARD_UNARY(SetDevice)
  GATEWAY_FORWARD_UNARY(GetDevice)
};

}  // namespace

std::unique_ptr<grpc::Service> NewWiegandService(impl::WiegandImpl& impl) {
  auto server = std::make_unique<wiegandServer>();
  // Init gives the wrapper the implementation it forwards to, so `impl` has to outlive the
  // returned service.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultWiegandImpl& GetWiegandImpl() {
  // Built from the process-wide device manager, config handler and slave handler getters.
  return common::ProcessImpl<impl::DefaultWiegandImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler,
                             proto::command::slave::GetSlaveHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewWiegandService, GetWiegandImpl>(); }

}  // namespace gateway::service::wiegand

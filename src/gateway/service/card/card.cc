/*
 * Defines the Card gRPC wrapper, whose listed unary RPCs forward to a CardImpl, and reaches the
 * process-wide implementation and wrapper through the common registration templates.
 * NewCardService hands the wrapper its implementation through Init before returning it. The
 * process-wide implementation is built from the device manager, card handler and configuration
 * handler getters.
 */
#include "gateway/service/card/card.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/card/card.grpc.pb.h"

namespace gateway::service::card {
namespace {

class cardServer final : public common::Wrapper<ruvo::card::Card::Service, impl::CardImpl> {
 public:
  // Each macro line names one unary RPC of the generated base that the wrapper forwards to the
  // implementation.
  GATEWAY_FORWARD_UNARY(Scan)
  GATEWAY_FORWARD_UNARY(Erase)
  GATEWAY_FORWARD_UNARY(Write)
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
  GATEWAY_FORWARD_UNARY(GetBlacklist)
  GATEWAY_FORWARD_UNARY(AddBlacklist)
  GATEWAY_FORWARD_UNARY(AddBlacklistMulti)
  GATEWAY_FORWARD_UNARY(DeleteBlacklist)
  GATEWAY_FORWARD_UNARY(DeleteBlacklistMulti)
  GATEWAY_FORWARD_UNARY(DeleteAllBlacklist)
  GATEWAY_FORWARD_UNARY(DeleteAllBlacklistMulti)
  GATEWAY_FORWARD_UNARY(Get1XConfig)
  GATEWAY_FORWARD_UNARY(Set1XConfig)
  GATEWAY_FORWARD_UNARY(Set1XConfigMulti)
  GATEWAY_FORWARD_UNARY(WriteQRCode)
  GATEWAY_FORWARD_UNARY(GetQRConfig)
  GATEWAY_FORWARD_UNARY(SetQRConfig)
  GATEWAY_FORWARD_UNARY(SetQRConfigMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewCardService(impl::CardImpl& impl) {
  auto server = std::make_unique<cardServer>();
  // Init supplies the implementation that the forwarded RPCs call, so it runs before the service
  // is returned; impl must outlive it.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultCardImpl& GetCardImpl() {
  // Takes three getters, one more than the settings-only services, adding the card command
  // handler.
  return common::ProcessImpl<impl::DefaultCardImpl, proto::device::GetManager,
                             proto::command::card::GetCardHandler,
                             proto::command::config::GetConfigHandler>();
}

// The process-wide wrapper pairs NewCardService with GetCardImpl.
grpc::Service& ProcessService() { return common::ProcessService<NewCardService, GetCardImpl>(); }

}  // namespace gateway::service::card

/*
 * Builds the TNA service's gRPC wrapper, which declares five unary RPCs through
 * GATEWAY_FORWARD_UNARY over the TNAImpl passed to Init. It also provides the process-wide
 * implementation over the device manager, the configuration handler and the event handler, and the
 * process-wide wrapper built from it.
 */
#include "gateway/service/tna/tna.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/tna/tna.grpc.pb.h"

namespace gateway::service::tna {
namespace {

class tnaServer final : public common::Wrapper<ruvo::tna::TNA::Service, impl::TNAImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
  GATEWAY_FORWARD_UNARY(GetTNALog)
  GATEWAY_FORWARD_UNARY(GetJobCodeLog)
};

}  // namespace

std::unique_ptr<grpc::Service> NewTNAService(impl::TNAImpl& impl) {
  auto server = std::make_unique<tnaServer>();
  // Init receives the implementation before the wrapper is returned, so a caller never sees a
  // wrapper without one.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultTNAImpl& GetTNAImpl() {
  return common::ProcessImpl<impl::DefaultTNAImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler,
                             proto::command::event::GetEventHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewTNAService, GetTNAImpl>(); }

}  // namespace gateway::service::tna

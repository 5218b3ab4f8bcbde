/*
 * Exposes the Display API over gRPC by putting a wrapper around a DisplayImpl. It also supplies
 * the process-wide implementation, built from the process's device manager, configuration handler
 * and device handler, and the process-wide service that wraps it.
 */
#include "gateway/service/display/display.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/display/display.grpc.pb.h"

namespace gateway::service::display {
namespace {

// Thirteen macro lines, one for each of the thirteen methods DisplayImpl declares, each named
// after the RPC it serves.
class displayServer final : public common::Wrapper<ruvo::display::Display::Service, impl::DisplayImpl> {
 public:
  GATEWAY_FORWARD_UNARY(UpdateLanguagePack)
  GATEWAY_FORWARD_UNARY(UpdateLanguagePackMulti)
  GATEWAY_FORWARD_UNARY(UpdateNotice)
  GATEWAY_FORWARD_UNARY(UpdateNoticeMulti)
  GATEWAY_FORWARD_UNARY(UpdateBackgroundImage)
  GATEWAY_FORWARD_UNARY(UpdateBackgroundImageMulti)
  GATEWAY_FORWARD_UNARY(UpdateSlideImages)
  GATEWAY_FORWARD_UNARY(UpdateSlideImagesMulti)
  GATEWAY_FORWARD_UNARY(UpdateSound)
  GATEWAY_FORWARD_UNARY(UpdateSoundMulti)
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewDisplayService(impl::DisplayImpl& impl) {
  auto server = std::make_unique<displayServer>();
  // Init is given impl's address, not a copy, which is why impl must outlive the returned service.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultDisplayImpl& GetDisplayImpl() {
  // The getters are listed in the order of DefaultDisplayImpl's constructor parameters: device
  // manager, then configuration handler, then device handler.
  return common::ProcessImpl<impl::DefaultDisplayImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler,
                             proto::command::device::GetDeviceHandler>();
}

// The process-wide wrapper over GetDisplayImpl's object, built by NewDisplayService.
grpc::Service& ProcessService() { return common::ProcessService<NewDisplayService, GetDisplayImpl>(); }

}  // namespace gateway::service::display

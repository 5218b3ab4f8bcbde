#include "gateway/service/display/display.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/display/display.grpc.pb.h"

namespace gateway::service::display {
namespace {

class displayServer final : public Wrapper<ruvo::display::Display::Service, impl::DisplayImpl> {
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
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::display

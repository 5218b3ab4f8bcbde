#include "gateway/service/tna/tna.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/tna/tna.grpc.pb.h"

namespace gateway::service::tna {
namespace {

class tnaServer final : public Wrapper<ruvo::tna::TNA::Service, impl::TNAImpl> {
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
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::tna

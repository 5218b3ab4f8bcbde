#include "gateway/service/thermal/thermal.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/thermal/thermal.grpc.pb.h"

namespace gateway::service::thermal {
namespace {

class thermalServer final : public Wrapper<ruvo::thermal::Thermal::Service, impl::ThermalImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
  GATEWAY_FORWARD_UNARY(GetTemperatureLog)
};

}  // namespace

std::unique_ptr<grpc::Service> NewThermalService(impl::ThermalImpl& impl) {
  auto server = std::make_unique<thermalServer>();
  server->Init(&impl);
  return server;
}

}  // namespace gateway::service::thermal

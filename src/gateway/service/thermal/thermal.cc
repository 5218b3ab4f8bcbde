/*
 * Wraps a ThermalImpl in the generated Thermal gRPC service, forwarding each of the four unary
 * RPCs to the impl method of the same name. It also provides the process-wide implementation, over
 * three process-wide dependencies, and the wrapper built on it.
 */
#include "gateway/service/thermal/thermal.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/thermal/thermal.grpc.pb.h"

namespace gateway::service::thermal {
namespace {

class thermalServer final : public common::Wrapper<ruvo::thermal::Thermal::Service, impl::ThermalImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
  GATEWAY_FORWARD_UNARY(GetTemperatureLog)
};

}  // namespace

std::unique_ptr<grpc::Service> NewThermalService(impl::ThermalImpl& impl) {
  // The object is built on the heap and returned as its grpc::Service base, so the caller owns it.
  auto server = std::make_unique<thermalServer>();
  // The caller's impl is attached here, before the service is returned; ownership of impl stays
  // with the caller.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultThermalImpl& GetThermalImpl() {
  // There is a third getter, the event handler, to match DefaultThermalImpl's three-argument
  // constructor.
  return common::ProcessImpl<impl::DefaultThermalImpl, proto::device::GetManager,
                             proto::command::config::GetConfigHandler,
                             proto::command::event::GetEventHandler>();
}

grpc::Service& ProcessService() { return common::ProcessService<NewThermalService, GetThermalImpl>(); }

}  // namespace gateway::service::thermal

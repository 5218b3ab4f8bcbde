/*
 * Builds the gRPC RS485 service. rs485Server forwards the six unary RPCs to whatever RS485Impl it
 * was given through Init. NewRS485Service wraps any implementation, and GetRS485Impl builds the
 * process-wide instances on its first call. ProcessService passes the factory and the getter to
 * common::ProcessService.
 */
#include "gateway/service/rs485/rs485.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/rs485/rs485.grpc.pb.h"

namespace gateway::service::rs485 {
namespace {

class rs485Server final : public common::Wrapper<ruvo::rs485::RS485::Service, impl::RS485Impl> {
 public:
  GATEWAY_FORWARD_UNARY(SearchDevice)
  GATEWAY_FORWARD_UNARY(GetDevice)
  GATEWAY_FORWARD_UNARY(SetDevice)
  GATEWAY_FORWARD_UNARY(GetConfig)
  GATEWAY_FORWARD_UNARY(SetConfig)
  GATEWAY_FORWARD_UNARY(SetConfigMulti)
};

}  // namespace

std::unique_ptr<grpc::Service> NewRS485Service(impl::RS485Impl& impl) {
  auto server = std::make_unique<rs485Server>();
  // The server stores only a pointer, so `impl` must outlive it.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultRS485Impl& GetRS485Impl() {
  // The handler is looked up on every call, but only the first call's value reaches the static
  // objects.
  proto::command::config::ConfigHandler& config = proto::command::config::GetConfigHandler();
  // The static pointers are created once and never deleted, so the returned reference stays valid
  // for the life of the process.
  static auto* set_config_handler = new impl::DefaultSetConfigHandler(config);
  static auto* rs485_impl = new impl::DefaultRS485Impl(proto::device::GetManager(), config,
                                                       proto::command::slave::GetSlaveHandler(), *set_config_handler);
  return *rs485_impl;
}

grpc::Service& ProcessService() { return common::ProcessService<NewRS485Service, GetRS485Impl>(); }

}  // namespace gateway::service::rs485

// The process-wide RS485 service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/rs485/rs485.h"

namespace gateway::service::rs485 {

impl::DefaultRS485Impl& GetRS485Impl() {
  proto::command::config::ConfigHandler& config = proto::command::config::GetConfigHandler();
  static auto* set_config_handler = new impl::DefaultSetConfigHandler(config);
  static auto* rs485_impl = new impl::DefaultRS485Impl(proto::device::GetManager(), config,
                                                       proto::command::slave::GetSlaveHandler(), *set_config_handler);
  return *rs485_impl;
}

void RegisterRS485Service(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewRS485Service(GetRS485Impl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::rs485

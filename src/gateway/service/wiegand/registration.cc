// The process-wide Wiegand service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/wiegand/wiegand.h"

namespace gateway::service::wiegand {

impl::DefaultWiegandImpl& GetWiegandImpl() {
  static auto* wiegand_impl =
      new impl::DefaultWiegandImpl(proto::device::GetManager(), proto::command::config::GetConfigHandler(),
                                   proto::command::slave::GetSlaveHandler());
  return *wiegand_impl;
}

void RegisterWiegandService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewWiegandService(GetWiegandImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::wiegand

// The process-wide TNA service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/tna/tna.h"

namespace gateway::service::tna {

impl::DefaultTNAImpl& GetTNAImpl() {
  static auto* tna_impl =
      new impl::DefaultTNAImpl(proto::device::GetManager(), proto::command::config::GetConfigHandler(),
                               proto::command::event::GetEventHandler());
  return *tna_impl;
}

void RegisterTNAService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewTNAService(GetTNAImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::tna

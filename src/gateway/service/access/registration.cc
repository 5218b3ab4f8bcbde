// The process-wide Access service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/access/access.h"

namespace gateway::service::access {

impl::DefaultAccessImpl& GetAccessImpl() {
  static auto* access_impl = new impl::DefaultAccessImpl(proto::device::GetManager(), proto::command::access::GetAccessHandler());
  return *access_impl;
}

void RegisterAccessService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewAccessService(GetAccessImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::access

// The process-wide Finger service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/finger/finger.h"

namespace gateway::service::finger {

impl::DefaultFingerImpl& GetFingerImpl() {
  static auto* finger_impl =
      new impl::DefaultFingerImpl(proto::device::GetManager(), proto::command::finger::GetFingerHandler(),
                                  proto::command::config::GetConfigHandler());
  return *finger_impl;
}

void RegisterFingerService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewFingerService(GetFingerImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::finger

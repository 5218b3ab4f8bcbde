// The process-wide Face service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/face/face.h"

namespace gateway::service::face {

impl::DefaultFaceImpl& GetFaceImpl() {
  static auto* face_impl = new impl::DefaultFaceImpl(
      proto::device::GetManager(), proto::command::face::GetFaceHandler(), proto::command::config::GetConfigHandler());
  return *face_impl;
}

void RegisterFaceService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewFaceService(GetFaceImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::face

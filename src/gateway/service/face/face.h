#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/face/impl/face_impl.h"

namespace gateway::service::face {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultFaceImpl& GetFaceImpl();

// Registers the process-wide Face wrapper (ruvo.face.Face) over GetFaceImpl.
void RegisterFaceService(grpc::ServerBuilder& builder);

// A Face wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewFaceService(impl::FaceImpl& impl);

}  // namespace gateway::service::face

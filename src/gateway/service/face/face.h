#pragma once

#include <memory>

#include "gateway/service/face/impl/face_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::face {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultFaceImpl& GetFaceImpl();

// A Face wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewFaceService(impl::FaceImpl& impl);

}  // namespace gateway::service::face

#pragma once

#include <memory>

#include "gateway/service/finger/impl/finger_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::finger {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultFingerImpl& GetFingerImpl();

// A Finger wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewFingerService(impl::FingerImpl& impl);

}  // namespace gateway::service::finger

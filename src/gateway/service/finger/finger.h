#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/finger/impl/finger_impl.h"

namespace gateway::service::finger {

// The process-wide implementation over the process-wide DeviceManager and
// command handlers.
impl::DefaultFingerImpl& GetFingerImpl();

// Registers the process-wide Finger wrapper (ruvo.finger.Finger) over GetFingerImpl.
void RegisterFingerService(grpc::ServerBuilder& builder);

// A Finger wrapper over `impl`, which must outlive it (tests).
std::unique_ptr<grpc::Service> NewFingerService(impl::FingerImpl& impl);

}  // namespace gateway::service::finger

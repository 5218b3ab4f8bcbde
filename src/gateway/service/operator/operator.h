#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/operator/impl/operator_impl.h"

namespace gateway::service::operators {

// The process-wide implementation over the process-wide DeviceManager and
// operator command handler.
impl::DefaultOperatorImpl& GetOperatorImpl();

// Registers the process-wide Operator wrapper (ruvo.operator.Operator) over GetOperatorImpl.
void RegisterOperatorService(grpc::ServerBuilder& builder);

// An Operator wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewOperatorService(impl::OperatorImpl& impl);

}  // namespace gateway::service::operators

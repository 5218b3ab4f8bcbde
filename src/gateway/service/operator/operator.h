#pragma once

#include <memory>

#include "gateway/service/operator/impl/operator_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::operators {

// The process-wide implementation over the process-wide DeviceManager and
// operator command handler.
impl::DefaultOperatorImpl& GetOperatorImpl();

// An Operator wrapper over `impl`, which must outlive it (tests, benchmarks).
std::unique_ptr<grpc::Service> NewOperatorService(impl::OperatorImpl& impl);

}  // namespace gateway::service::operators

#pragma once

#include <memory>

#include "gateway/service/connect/impl/connect_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::connect {

// A Connect wrapper (ruvo.connect.Connect) over `impl`, which must outlive
// it; the process's is over impl::GetConnectImpl.
std::unique_ptr<grpc::Service> NewConnectService(impl::ConnectImpl& impl);

}  // namespace gateway::service::connect

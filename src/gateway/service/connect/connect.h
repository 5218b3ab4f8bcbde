#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>

#include "gateway/service/connect/impl/connect_impl.h"

namespace gateway::service::connect {

// Registers the process-wide Connect wrapper (ruvo.connect.Connect) over the
// implementation of GetConnectImpl.
void RegisterConnectService(grpc::ServerBuilder& builder);

// A wrapper of its own over `impl`, for a server that is not the process's
// (tests); `impl` must outlive it.
std::unique_ptr<grpc::Service> NewConnectService(impl::ConnectImpl& impl);

}  // namespace gateway::service::connect

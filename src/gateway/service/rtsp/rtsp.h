#pragma once

#include <memory>

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include "gateway/service/rtsp/impl/rtsp_impl.h"

namespace gateway::service::rtsp {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultRtspImpl& GetRtspImpl();

// Registers the process-wide RTSP wrapper (ruvo.rtsp.RTSP) over GetRtspImpl.
void RegisterRtspService(grpc::ServerBuilder& builder);

// An RTSP wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewRtspService(impl::RtspImpl& impl);

}  // namespace gateway::service::rtsp

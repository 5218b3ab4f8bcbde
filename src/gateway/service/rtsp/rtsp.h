#pragma once

#include <memory>

#include "gateway/service/rtsp/impl/rtsp_impl.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::rtsp {

// The process-wide implementation over the process-wide DeviceManager and
// configuration facade.
impl::DefaultRtspImpl& GetRtspImpl();

// An RTSP wrapper over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewRtspService(impl::RtspImpl& impl);

}  // namespace gateway::service::rtsp

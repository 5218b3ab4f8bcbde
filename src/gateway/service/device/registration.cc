// The process-wide Device service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/device/device.h"

namespace gateway::service::device {

impl::DefaultDeviceImpl& GetDeviceImpl() {
  static auto* device_impl =
      new impl::DefaultDeviceImpl(proto::device::GetManager(), proto::command::conn::GetConnHandler(),
                                  proto::command::device::GetDeviceHandler(), proto::command::config::GetConfigHandler());
  return *device_impl;
}

void RegisterDeviceService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewDeviceService(GetDeviceImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::device

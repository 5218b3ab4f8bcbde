/*
 * Exposes the Device gRPC service over a DeviceImpl. deviceServer is a common::Wrapper in which
 * each GATEWAY_FORWARD_UNARY line passes one RPC to the implementation. NewDeviceService builds a
 * wrapper and gives it a caller-owned implementation through Init. GetDeviceImpl and
 * ProcessService supply the process-wide pair. That implementation is built from the device
 * manager and the connection, device and config command handlers.
 */
#include "gateway/service/device/device.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/device/device.grpc.pb.h"

namespace gateway::service::device {
namespace {

class deviceServer final : public common::Wrapper<ruvo::device::Device::Service, impl::DeviceImpl> {
 public:
  // Each line forwards one unary RPC of ruvo::device::Device to the DeviceImpl method of the same
  // name, on the implementation set by Init.
  GATEWAY_FORWARD_UNARY(GetInfo)
  GATEWAY_FORWARD_UNARY(GetCapability)
  GATEWAY_FORWARD_UNARY(GetCapabilityInfo)
  GATEWAY_FORWARD_UNARY(DeleteRootCA)
  GATEWAY_FORWARD_UNARY(Lock)
  GATEWAY_FORWARD_UNARY(LockMulti)
  GATEWAY_FORWARD_UNARY(Unlock)
  GATEWAY_FORWARD_UNARY(UnlockMulti)
  GATEWAY_FORWARD_UNARY(Reboot)
  GATEWAY_FORWARD_UNARY(RebootMulti)
  GATEWAY_FORWARD_UNARY(FactoryReset)
  GATEWAY_FORWARD_UNARY(FactoryResetMulti)
  GATEWAY_FORWARD_UNARY(ClearDB)
  GATEWAY_FORWARD_UNARY(ClearDBMulti)
  GATEWAY_FORWARD_UNARY(ResetConfig)
  GATEWAY_FORWARD_UNARY(ResetConfigMulti)
  GATEWAY_FORWARD_UNARY(UpgradeFirmware)
  GATEWAY_FORWARD_UNARY(UpgradeFirmwareMulti)
  GATEWAY_FORWARD_UNARY(GetHashKey)
  GATEWAY_FORWARD_UNARY(SetHashKey)
};

}  // namespace

std::unique_ptr<grpc::Service> NewDeviceService(impl::DeviceImpl& impl) {
  auto server = std::make_unique<deviceServer>();
  // The wrapper gets a pointer to `impl` and does not own it, so `impl` must outlive the returned
  // service.
  server->Init(&impl);
  return server;
}

// The process-wide implementation and wrapper (common/registration.h).
impl::DefaultDeviceImpl& GetDeviceImpl() {
  return common::ProcessImpl<impl::DefaultDeviceImpl, proto::device::GetManager,
                             proto::command::conn::GetConnHandler,
                             proto::command::device::GetDeviceHandler,
                             proto::command::config::GetConfigHandler>();
}

// Pairs NewDeviceService with GetDeviceImpl, so the process-wide service wraps the process-wide
// implementation.
grpc::Service& ProcessService() { return common::ProcessService<NewDeviceService, GetDeviceImpl>(); }

}  // namespace gateway::service::device

/*
 * Brings a device into a gateway through its Connect gRPC API alone: it opens the accept filter to
 * every device, dials the device, then polls the device list until the device's ID shows up.
 */
#include "support/service/admit.h"

#include <chrono>
#include <thread>

namespace test_support::service {

testing::AssertionResult AdmitDevice(ruvo::connect::Connect::Stub& connect, simdev::SimDevice& device, uint16_t port) {
  using namespace std::chrono_literals;
  {
    // A ClientContext serves a single call, so this one lives in its own scope, and the polling
    // loop makes a fresh one for each call.
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + 30s);
    ruvo::connect::SetAcceptFilterRequest allow;
    allow.mutable_filter()->set_allowall(true);
    ruvo::connect::SetAcceptFilterResponse resp;
    if (grpc::Status st = connect.SetAcceptFilter(&ctx, allow, &resp); !st.ok()) {
      return testing::AssertionFailure() << "SetAcceptFilter: " << st.error_code() << " " << st.error_message();
    }
  }
  if (absl::Status st = device.Connect(port); !st.ok()) {
    return testing::AssertionFailure() << "device " << device.id() << " cannot connect: " << st;
  }
  // Polls every 50 ms for up to 30 s. A failing GetDeviceList call ends the wait at once instead
  // of being retried, and the list calls carry no deadline.
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    grpc::ClientContext ctx;
    ruvo::connect::GetDeviceListResponse list;
    if (grpc::Status st = connect.GetDeviceList(&ctx, {}, &list); !st.ok()) {
      return testing::AssertionFailure() << "GetDeviceList: " << st.error_code() << " " << st.error_message();
    }
    for (const auto& info : list.deviceinfos()) {
      if (info.deviceid() == device.id()) {
        return testing::AssertionSuccess();
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  return testing::AssertionFailure() << "device " << device.id() << " was not listed within 30 s";
}

}  // namespace test_support::service

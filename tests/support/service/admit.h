#pragma once

// Bringing a simulated device into a gateway that runs elsewhere (another
// process): through its gRPC API only.

#include <cstdint>

#include <gtest/gtest.h>

#include "orvelin/service/connect/connect.grpc.pb.h"
#include "support/simdev/sim_device.h"

namespace test_support::service {

// Lets every device in (Connect.SetAcceptFilter), connects `device` to the
// gateway's plain TCP device port `port` and waits until Connect.GetDeviceList
// lists it, for 30 seconds at most.
testing::AssertionResult AdmitDevice(ruvo::connect::Connect::Stub& connect, simdev::SimDevice& device, uint16_t port);

}  // namespace test_support::service

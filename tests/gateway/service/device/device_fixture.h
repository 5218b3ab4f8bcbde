#pragma once

// End-to-end fixture of the Device service: the service fixture template
// over DeviceGraph (see support/service/service_fixture.h).

#include "support/device/device_graph.h"
#include "support/service/service_fixture.h"

namespace devicetest {

using proto::packet::Command;
using servicetest::kCmdMs;
using servicetest::kUpgradeMs;
using servicetest::LinkName;
using simdev::Bytes;
using simdev::Reply;
using test_support::config::ConfigPayload;
using namespace std::chrono_literals;

using DeviceServiceTest = servicetest::ServiceTest<DeviceGraph>;

}  // namespace devicetest

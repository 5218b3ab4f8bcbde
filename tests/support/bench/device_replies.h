#pragma once

// Scripted device answers shared by the benchmarks.

#include "support/simdev/sim_device.h"

namespace test_support::bench {

// The answer to the factory configuration read behind Device.GetInfo (a
// KX_CMD_GET_CONFIG with the factory block): model "Bench Reader",
// firmware 1.5.2.
simdev::Bytes FactoryReply();

}  // namespace test_support::bench

#pragma once

// The set-up shared by the upload benchmarks. Their baseline is
// BareWriteSeconds (support/bench/loopback.h); memory figures and sizes from
// the environment come from support/bench/process.h.

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/status/statusor.h"
#include "support/link/link_graph.h"
#include "support/simdev/sim_device.h"

namespace test_support::bench {

inline constexpr uint32_t kUploadFragment = 64 * 1024;  // the devices' packet size
inline constexpr int kUploadWriterThreads = 4;           // as the device I/O pool
inline constexpr int kUploadReaderThreads = 2;           // as the simulated network

// Connects 2 × `per_link` simulated devices to `graph` (IDs from `first_id`,
// the second half over TLS) that report kUploadFragment-byte packets, keep no
// packet and wait ten minutes on their socket, all on one shared event loop
// of kUploadReaderThreads threads.
absl::StatusOr<std::vector<std::unique_ptr<simdev::SimDevice>>> ConnectUploadDevices(linktest::LinkGraph& graph,
                                                                                     size_t per_link,
                                                                                     uint32_t first_id);

// PrepareProcess, no logging, no keep-alives and a ten-minute upload time-out
// (a whole upload shares the machine).
void PrepareUploadBench();

}  // namespace test_support::bench

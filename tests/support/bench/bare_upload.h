#pragma once

// The set-up shared by the upload benchmarks. Their baseline is
// BareWriteSeconds (support/bench/loopback.h); memory figures and sizes from
// the environment come from support/bench/process.h.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "absl/status/statusor.h"
#include "support/link/link_graph.h"
#include "support/simdev/sim_device.h"

namespace test_support::bench {

inline constexpr uint32_t kUploadFragment = 64 * 1024;  // the devices' packet size
inline constexpr int kUploadWriterThreads = 4;           // as the device I/O pool
inline constexpr int kUploadReaderThreads = 4;           // as the simulated network

// The devices of an upload: 2 × `per_link` simulated devices (IDs from
// `first_id`, the second half over TLS) that report kUploadFragment-byte
// packets, keep no packet and wait ten minutes on their socket.
std::vector<simdev::Options> UploadDeviceOptions(size_t per_link, uint32_t first_id);
// Their event loop, shared by all: kUploadReaderThreads threads.
proto::socket::io::IoPool& UploadDevicePool();

// Connects the devices of UploadDeviceOptions to `graph`.
absl::StatusOr<std::vector<std::unique_ptr<simdev::SimDevice>>> ConnectUploadDevices(linktest::LinkGraph& graph,
                                                                                     size_t per_link,
                                                                                     uint32_t first_id);

// The cipher work of an upload of `image` to `cbc_devices` devices under the
// packet cipher (AES-256-CBC) and `tls_devices` over TLS (AES-256-GCM, the
// suite both ends pick), done without any socket as the links do it: the
// copies encrypted in pieces of `piece` bytes by `writers` threads while
// `readers` threads decrypt as many bytes. Seconds until both are done. Added
// to BareWriteSeconds of the same bytes it is what the transfer cannot go
// below on this machine: the protocol's cipher is not optional.
double CipherSeconds(size_t cbc_devices, size_t tls_devices, std::span<const uint8_t> image, size_t piece,
                     int writers, int readers);

// PrepareProcess, no logging, no keep-alives and a ten-minute upload time-out
// (a whole upload shares the machine).
void PrepareUploadBench();

}  // namespace test_support::bench

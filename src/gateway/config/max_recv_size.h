#pragma once

// The default of rpc_server.max_recv_size, apart from the configuration
// record: the master link's request bounds take it without reading in the
// whole configuration.

#include <cstdint>

namespace gateway::config {

// The largest gRPC message received, in bytes, when the file sets none.
inline constexpr int32_t kDefaultMaxRecvSize = 75497472;

}  // namespace gateway::config

#pragma once

// What the tables of record kinds share (record_kinds.h for the Access and
// Schedule lists, zone_kinds.h for the zones): records as serialised API
// messages, ID lists, byte patches and a stub call with a fresh context.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>

namespace accesstest {

using Ids = std::vector<uint32_t>;
using Records = std::vector<std::string>;  // serialised API records
// Byte patches of one device record: {offset, value}.
using Patch = std::vector<std::pair<size_t, uint8_t>>;

template <typename Stub, typename Req, typename Resp>
grpc::Status Invoke(Stub& stub, grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*), const Req& req,
                    Resp* resp) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
  return (stub.*rpc)(&ctx, req, resp);
}

}  // namespace accesstest

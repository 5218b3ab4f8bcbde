#pragma once

// The one rule for API lists longer than the device array that holds them:
// keep the first `limit` elements and log a warning that gives the list's
// length and the limit. The length is compared in full, before it is stored
// in a narrower count field (256 periods are cut to 5, not wrapped to 0).

#include <cstddef>

#include "util/log/log.h"

namespace gateway::service {

// How many of `n` elements to keep. When `n` exceeds `limit`, logs `warning`
// at warning level filled with `args`, then `n` and `limit`.
template <typename... Args>
std::size_t CutWithWarning(std::size_t n, std::size_t limit, util::log::Format warning, const Args&... args) {
  if (n <= limit) {
    return n;
  }
  util::log::WarningLogger.Printf(warning, args..., n, limit);
  return limit;
}

}  // namespace gateway::service

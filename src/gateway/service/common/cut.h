#pragma once

// The list rules of API ↔ device-record conversions.
//
// API to device: a list longer than the device array that holds it keeps its
// first elements and logs a warning that gives the list's length and the
// limit. The length is compared in full, before it is stored in a narrower
// count field (256 periods are cut to 5, not wrapped to 0).
//
// Device to API: the first `count` entries of an array, the count clamped to
// the array (a device may send a count beyond it).

#include <algorithm>
#include <cstddef>

#include "util/log/log.h"

namespace gateway::service::common {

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

// Converts the elements of `list` that fit `out` (an array) into it, in
// order, cutting with `warning` as CutWithWarning does; returns the number
// stored.
template <typename List, typename Array, typename Convert, typename... Args>
std::size_t CutInto(const List& list, Array& out, Convert&& convert, util::log::Format warning,
                    const Args&... args) {
  const std::size_t n = CutWithWarning(static_cast<std::size_t>(list.size()), out.size(), warning, args...);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = convert(list[static_cast<int>(i)]);
  }
  return n;
}

// Appends the first `count` entries of `array` (at most all of them) to the
// repeated field `out`, each through `convert`.
template <typename Array, typename Repeated, typename Convert>
void AddFirst(const Array& array, std::size_t count, Repeated* out, Convert&& convert) {
  const std::size_t n = std::min(count, array.size());
  for (std::size_t i = 0; i < n; ++i) {
    convert(array[i], out->Add());
  }
}

}  // namespace gateway::service::common

#pragma once

// One failure that befalls many devices of a list (IDs that are not
// connected, not registered), logged in bounded form: a request may name
// hundreds of thousands of IDs, and one line per ID grows the log by
// megabytes per call.

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <vector>

#include "util/log/log.h"

namespace util::log {

// The most devices of one list that get a line of their own.
inline constexpr std::size_t kMaxDeviceLines = 10;

// Logs `text` at `level` for the first kMaxDeviceLines of `device_ids`, each
// as a failure of that one device is logged ("[devID:7] <text>"), and the
// rest, if any, in one line "<text>: <n> more devices". Nothing for an empty
// list.
void LogDevices(Level level, const std::vector<uint32_t>& device_ids, std::string_view text,
                std::source_location loc = std::source_location::current());

}  // namespace util::log

#pragma once

// One failed device of a Multi operation: its ID and the error its command
// returned, text unchanged.

#include <cstdint>
#include <string>

#include "absl/status/status.h"

namespace util::err {

struct DeviceError {
  uint32_t DeviceID = 0;
  absl::Status Error;
};

// {1234 text} or {DeviceID:1234 Error:text}.
std::string FormatValue(const DeviceError& e, bool plus);

}  // namespace util::err

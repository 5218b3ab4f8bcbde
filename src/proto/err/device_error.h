#pragma once

#include "util/err/device_error.h"

namespace proto::err {

// The device layer reports a Multi operation's failures in the same record
// the API error convention turns into per-device entries.
using util::err::DeviceError;

}  // namespace proto::err

#pragma once

// The built-in per-model capability summary. It answers for devices whose
// summary is not derived from the device itself: the Device service falls back
// to it when a device cannot report its capabilities, and the RS-485 service
// reads `RS485ExtSupported` of a parent's model to choose the slave commands.

#include <cstdint>

#include "absl/status/statusor.h"
#include "orvelin/service/device/device.pb.h"

namespace gateway::service::device::impl::cap {

using CapabilityInfo = ::ruvo::device::CapabilityInfo;

// Returns a new summary for the device model code `model` (a
// `ruvo.device.Type` value), owned by the caller and free to change: every call
// makes a new record. The record carries `maxNumOfUser` and the feature flags of
// the model's row; `type` stays UNDEFINED and `alphanumericIDSupported` false,
// for the caller to set.
//
// A model without a row (unnamed codes, negative codes, codes above 255 and
// UNDEFINED, MODEL_20, MODEL_23, MODEL_33, RS485_SLAVE, UNKNOWN) logs
// "Device Type <name or number> is not supported" at error level and returns
// kUnimplemented with the same text; nothing else changes.
//
// Reads only constant data and keeps no state: any thread may call it at any
// time; it never blocks.
absl::StatusOr<CapabilityInfo> GetCapability(int32_t model);

}  // namespace gateway::service::device::impl::cap

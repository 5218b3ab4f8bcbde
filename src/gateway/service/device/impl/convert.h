#pragma once

// Device records to Device API messages. Every text taken from a device
// record passes through util::conv::ToValidUTF8 here, once, before it enters
// a protobuf string. Pure functions; any thread.

#include <cstdint>

#include "orvelin/service/device/device.pb.h"
#include "proto/command/config/data/factory.h"
#include "proto/command/device/data/capabilities.h"

namespace gateway::service::device::impl {

// MAC as "00:1A:2B:3C:4D:5E"; versions as "<major>.<minor>.<ext> <revision>"
// (the board version without a revision).
ruvo::device::FactoryInfo ConvertToInfo(const proto::command::config::data::KXFactoryConfig& config);

// The detailed report: counts, feature bits, card technologies, the input
// tests and exactly one of the legacy or extended mode groups.
ruvo::device::DeviceCapability ConvertToCapability(const proto::command::device::data::KXDeviceCapabilities& caps);

// The summary derived from a device's own record for model code `model`.
ruvo::device::CapabilityInfo ConvertToCapabilityInfo(const proto::command::device::data::KXDeviceCapabilities& caps,
                                                     int32_t model, bool alphanumeric_id);

}  // namespace gateway::service::device::impl

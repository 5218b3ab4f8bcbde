/*
 * Declares the overloads that copy Connect API messages to and from DeviceManager records: a
 * ToProto for each record sent out and a FromProto for each message taken in. Overload resolution
 * on the argument type picks the conversion.
 */
#pragma once

// Conversions between the Connect API messages and the DeviceManager's
// records, field for field.

#include "orvelin/service/connect/connect.pb.h"
#include "proto/device/types.h"

namespace gateway::service::connect::impl {

// Seconds since 1970-01-01 UTC, low 32 bits.
uint32_t UnixSeconds32(absl::Time t);

// Each ToProto writes into a non-null out. Repeated fields are appended, so out should start
// empty.
void ToProto(const proto::device::DeviceInfo& info, ::ruvo::connect::DeviceInfo* out);
void ToProto(const proto::device::PendingDeviceInfo& info, ::ruvo::connect::PendingDeviceInfo* out);
void ToProto(const proto::device::AcceptFilter& filter, ::ruvo::connect::AcceptFilter* out);
void ToProto(const proto::device::SlaveInfo& info, ::ruvo::connect::SlaveDeviceInfo* out);
void ToProto(const proto::device::StatusChange& change, ::ruvo::connect::StatusChange* out);

proto::device::AcceptFilter FromProto(const ::ruvo::connect::AcceptFilter& filter);
proto::device::SlaveInfo FromProto(const ::ruvo::connect::SlaveDeviceInfo& info);
proto::device::AsyncConnectInfo FromProto(const ::ruvo::connect::AsyncConnectInfo& info);
proto::device::ConnectInfo FromProto(const ::ruvo::connect::ConnectInfo& info);

}  // namespace gateway::service::connect::impl

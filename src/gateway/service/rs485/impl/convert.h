#pragma once

// Conversions between the RS485 API messages and the RS-485 device records.
//
// Counts from the device are held to the record: NumOfChannels to 4 (legacy)
// or 8 (extended), NumOfDevice to 32. The two slave flags are raw bytes,
// read as set when not 0 in the settings (ToRS485Config) and only when 1 in
// the slave lists (ListSlaves, ToSlaveInfo).

#include <cstdint>
#include <vector>

#include "orvelin/service/rs485/rs485.pb.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/data/rs485.h"

namespace gateway::service::rs485::impl {

namespace api = ::ruvo::rs485;
namespace data = ::proto::command::config::data;
using proto::command::config::common::Bytes;

// The settings as GetConfig answers them.
api::RS485Config ToRS485Config(const data::KXRS485Config& config);
api::RS485Config ToRS485Config(const data::KXRS485ConfigEx& config);

// Every registered slave, channel by channel, as GetDevice answers them. A
// slave's channelID is its channel's ChannelIndex; for 255 it is 0 (legacy)
// or the slave's own ChannelInfo (extended).
std::vector<api::SlaveDeviceInfo> ListSlaves(const data::KXRS485Config& config);
std::vector<api::SlaveDeviceInfo> ListSlaves(const data::KXRS485ConfigEx& config);

// A discovered slave: channelID 0 (legacy) or its ChannelInfo (extended).
api::SlaveDeviceInfo ToSlaveInfo(const data::KXRS485SlaveDevice& slave);
api::SlaveDeviceInfo ToSlaveInfo(const data::KXRS485SlaveDeviceEx& slave);

// A slave to register; numbers keep the low bits of their record field.
data::KXRS485SlaveDevice ToSlaveDevice(const api::SlaveDeviceInfo& info);
data::KXRS485SlaveDeviceEx ToSlaveDeviceEx(const api::SlaveDeviceInfo& info);

// The checks of a write, against the record form read: "Channels should not
// be null" (absent or no channel), "Too many channels: <n> > <1 or 5>".
absl::Status CheckChannels(const api::RS485Config* config, bool legacy);

// The bytes the device sent (`sent`, the wire form of `read`) with the
// fields a write changes taken from `config`; every other byte (channel
// slots beyond the request, UseResistance, NumOfDevice, the slaves, reserved
// bytes) stays as it came. `config` has passed CheckChannels.
Bytes PatchConfig(const Bytes& sent, const data::KXRS485Config& read, const api::RS485Config& config);
Bytes PatchConfig(const Bytes& sent, const data::KXRS485ConfigEx& read, const api::RS485Config& config);

}  // namespace gateway::service::rs485::impl

/*
 * Converts RS-485 settings and slave records between the device's legacy and extended record forms
 * and the API messages, and builds the bytes a settings write sends back. One set of templates
 * serves both record forms, and small overloads (ChannelCount, ModeOf, the channelID lambdas)
 * supply what differs between them. Reads clamp the device's counts to the array sizes before
 * indexing. A write never re-encodes the whole record: PatchConfig encodes a changed copy, then
 * copies only the spans of the changed fields into the bytes the device sent, so every other byte
 * keeps its original value.
 */
#include "gateway/service/rs485/impl/convert.h"

#include <algorithm>

#include "absl/strings/str_format.h"
#include "util/conv/field_span.h"
#include "util/conv/record.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::rs485::impl {
namespace {

using util::conv::FieldSpan;
using util::conv::FieldSpanOf;

// The most channels one write may carry: one for the legacy record, five for the extended one.
// CheckChannels chooses between them by the record form that was read.
constexpr int kMaxLegacyRequestChannels = 1;
constexpr int kMaxExRequestChannels = 5;
// A ChannelIndex of 255 makes ListSlaves take the slave's channelID from somewhere other than the
// channel itself.
constexpr uint8_t kAnyChannel = 255;

enum class FlagRule { kNotZero, kExactlyOne };

// The same byte can read differently under the two rules. For example, byte 2 is set under
// kNotZero and not set under kExactlyOne.
bool Flag(uint8_t byte, FlagRule rule) { return rule == FlagRule::kNotZero ? byte != 0 : byte == 1; }

template <typename Slave>
api::SlaveDeviceInfo SlaveInfo(const Slave& s, FlagRule rule, uint32_t channel_id) {
  api::SlaveDeviceInfo info;
  info.set_deviceid(s.DeviceID);
  info.set_type(static_cast<ruvo::device::Type>(s.Type));
  info.set_enabled(Flag(s.EnableOSDP, rule));
  info.set_connected(Flag(s.Connected, rule));
  info.set_channelid(channel_id);
  return info;
}

// The fields both slave records share; numbers keep their low bits.
template <typename Slave>
Slave SlaveRecord(const api::SlaveDeviceInfo& info) {
  Slave s;
  s.DeviceID = info.deviceid();
  s.Type = static_cast<uint16_t>(info.type());
  s.EnableOSDP = info.enabled() ? 1 : 0;
  s.Connected = info.connected() ? 1 : 0;
  return s;
}

// The device's count is capped at the array size, so the loops never index past Channels. A count
// above the array size yields the array size.
int ChannelCount(const data::KXRS485Config& c) { return std::min<int>(c.NumOfChannels, data::kMaxRS485Channels); }
int ChannelCount(const data::KXRS485ConfigEx& c) {
  return std::min<int>(c.NumOfChannels, data::kMaxRS485ChannelsEx);
}
template <typename Channel>
int DeviceCount(const Channel& ch) {
  return std::min<int>(ch.NumOfDevice, data::kMaxRS485SlavesPerChannel);
}

// The legacy record holds one Mode for every channel, so the index is ignored. The extended record
// has a Mode per channel.
api::Mode ModeOf(const data::KXRS485Config& c, int) { return static_cast<api::Mode>(c.Mode); }
api::Mode ModeOf(const data::KXRS485ConfigEx& c, int i) { return static_cast<api::Mode>(c.Mode[i]); }

// The settings channel by channel; a slave's channelID from `slave_channel`.
template <typename Config, typename SlaveChannel>
api::RS485Config Channels(const Config& c, SlaveChannel slave_channel) {
  api::RS485Config out;
  for (int i = 0; i < ChannelCount(c); ++i) {
    const auto& ch = c.Channels[i];
    api::RS485Channel* channel = out.add_channels();
    channel->set_channelid(ch.ChannelIndex);
    channel->set_mode(ModeOf(c, i));
    channel->set_baudrate(ch.BaudRate);
    // `slave_channel` receives both the channel and the slave, so each record form can choose
    // where a slave's channelID comes from.
    for (int k = 0; k < DeviceCount(ch); ++k) {
      *channel->add_slavedevices() =
          SlaveInfo(ch.SlaveDevices[k], FlagRule::kNotZero, slave_channel(ch, ch.SlaveDevices[k]));
    }
  }
  return out;
}

template <typename Config, typename SlaveChannel>
std::vector<api::SlaveDeviceInfo> Slaves(const Config& c, SlaveChannel slave_channel) {
  std::vector<api::SlaveDeviceInfo> out;
  for (int i = 0; i < ChannelCount(c); ++i) {
    const auto& ch = c.Channels[i];
    for (int k = 0; k < DeviceCount(ch); ++k) {
      out.push_back(SlaveInfo(ch.SlaveDevices[k], FlagRule::kExactlyOne, slave_channel(ch, ch.SlaveDevices[k])));
    }
  }
  return out;
}

// Where field `inner` of array element `index` lies, the array at `outer`.
template <typename Element>
FieldSpan ElementField(FieldSpan outer, size_t index, FieldSpan inner) {
  // Example: an array at offset 10 with element wire size 20, index 2 and an inner field at offset
  // 3 with width 2 gives the span {53, 2}.
  return {outer.offset + index * util::conv::WireSize<Element>() + inner.offset, inner.width};
}

// Copies the changed fields of channel slots 0 .. count-1.
template <typename Config, typename Channel>
void CopyChannels(const Bytes& encoded, Bytes& out, int count) {
  // Only BaudRate and ChannelIndex are copied for each slot, so the slot's NumOfDevice and slave
  // entries stay as the device sent them.
  constexpr FieldSpan channels = FieldSpanOf<Config>("Channels");
  constexpr FieldSpan baud = FieldSpanOf<Channel>("BaudRate");
  constexpr FieldSpan index = FieldSpanOf<Channel>("ChannelIndex");
  for (int i = 0; i < count; ++i) {
    util::conv::CopyFieldBytes(encoded, out, ElementField<Channel>(channels, i, baud));
    util::conv::CopyFieldBytes(encoded, out, ElementField<Channel>(channels, i, index));
  }
}

template <typename Channel>
void SetChannel(Channel& ch, const api::RS485Channel& channel) {
  ch.BaudRate = channel.baudrate();
  // The channel ID keeps its low 8 bits; for example, 257 is stored as 1.
  ch.ChannelIndex = static_cast<uint8_t>(channel.channelid());
  util::log::TraceLogger.Printf("Convert to KXConfigChannel: %s %s", channel.ShortDebugString(),
                                util::fmt::PlusV(ch));
}

}  // namespace

api::RS485Config ToRS485Config(const data::KXRS485Config& c) {
  util::log::TraceLogger.Printf("Convert RS485Config: %d", c.NumOfChannels);
  api::RS485Config out = Channels(c, [](const auto& ch, const auto&) { return uint32_t{ch.ChannelIndex}; });
  // Without SupportConfig the response carries no intelligentInfo at all.
  if (c.IntelligentInfo.SupportConfig) {
    const data::KXIntelligentPDInfo& in = c.IntelligentInfo;
    api::IntelligentPDInfo* info = out.mutable_intelligentinfo();
    info->set_useexceptioncode(in.UseExceptionCode);
    // The whole fixed-size array is copied, including any trailing zero bytes.
    info->set_exceptioncode(std::string(in.ExceptionCode.begin(), in.ExceptionCode.end()));
    info->set_outputformat(static_cast<api::IPDOutputFormat>(in.OutputFormat));
    info->set_osdpid(in.OSDPID);
  }
  return out;
}

api::RS485Config ToRS485Config(const data::KXRS485ConfigEx& c) {
  util::log::TraceLogger.Printf("Convert Ex: %d", c.NumOfChannels);
  return Channels(c, [](const auto&, const auto& slave) { return uint32_t{slave.ChannelInfo}; });
}

std::vector<api::SlaveDeviceInfo> ListSlaves(const data::KXRS485Config& c) {
  util::log::TraceLogger.Printf("Convert: %d", c.NumOfChannels);
  return Slaves(c, [](const auto& ch, const auto&) {
    // In the legacy form, a slave on channel 255 is reported on channel 0.
    return ch.ChannelIndex == kAnyChannel ? uint32_t{0} : uint32_t{ch.ChannelIndex};
  });
}

std::vector<api::SlaveDeviceInfo> ListSlaves(const data::KXRS485ConfigEx& c) {
  util::log::TraceLogger.Printf("Convert Ex: %d", c.NumOfChannels);
  return Slaves(c, [](const auto& ch, const auto& slave) {
    // In the extended form, a slave on channel 255 is reported on its own ChannelInfo.
    return ch.ChannelIndex == kAnyChannel ? uint32_t{slave.ChannelInfo} : uint32_t{ch.ChannelIndex};
  });
}

api::SlaveDeviceInfo ToSlaveInfo(const data::KXRS485SlaveDevice& slave) {
  // The legacy slave record has no channel field, so channelID is always 0.
  return SlaveInfo(slave, FlagRule::kExactlyOne, 0);
}

api::SlaveDeviceInfo ToSlaveInfo(const data::KXRS485SlaveDeviceEx& slave) {
  return SlaveInfo(slave, FlagRule::kExactlyOne, slave.ChannelInfo);
}

data::KXRS485SlaveDevice ToSlaveDevice(const api::SlaveDeviceInfo& info) {
  return SlaveRecord<data::KXRS485SlaveDevice>(info);
}

data::KXRS485SlaveDeviceEx ToSlaveDeviceEx(const api::SlaveDeviceInfo& info) {
  data::KXRS485SlaveDeviceEx s = SlaveRecord<data::KXRS485SlaveDeviceEx>(info);
  // The channel ID keeps its low 8 bits, the same as ChannelIndex in SetChannel.
  s.ChannelInfo = static_cast<uint8_t>(info.channelid());
  return s;
}

absl::Status CheckChannels(const api::RS485Config* config, bool legacy) {
  absl::Status s;
  const int limit = legacy ? kMaxLegacyRequestChannels : kMaxExRequestChannels;
  // A missing config and an empty channel list produce the same error.
  if (config == nullptr || config->channels().empty()) {
    s = util::err::Error("Channels should not be null");
  } else if (config->channels_size() > limit) {
    s = util::err::Error(absl::StrFormat("Too many channels: %d > %d", config->channels_size(), limit));
  }
  if (!s.ok()) {
    util::log::ErrorLogger.Printf("%s", util::fmt::V(s));
  }
  return s;
}

Bytes PatchConfig(const Bytes& sent, const data::KXRS485Config& read, const api::RS485Config& config) {
  // Starting from the record that was read gives a complete record to encode. Only the copied
  // spans reach the output.
  data::KXRS485Config changed = read;
  // The legacy record has a single Mode, taken from the first channel. CheckChannels has already
  // limited a legacy request to one channel, so channel 0 exists.
  changed.Mode = static_cast<data::RS485Mode>(config.channels(0).mode());
  changed.NumOfChannels = static_cast<uint8_t>(config.channels_size());
  // This relies on CheckChannels having capped channels_size (1 or 5), which keeps Channels[i]
  // within the array.
  for (int i = 0; i < config.channels_size(); ++i) {
    SetChannel(changed.Channels[i], config.channels(i));
  }
  // The block is reset first, so a request without intelligentInfo writes it back in its default
  // state.
  changed.IntelligentInfo = {};
  if (config.has_intelligentinfo()) {
    const api::IntelligentPDInfo& in = config.intelligentinfo();
    data::KXIntelligentPDInfo& info = changed.IntelligentInfo;
    info.SupportConfig = true;
    info.UseExceptionCode = in.useexceptioncode();
    // A longer exception code is cut to the field's size. A shorter one leaves the remaining bytes
    // as the reset left them.
    std::copy_n(in.exceptioncode().begin(), std::min(in.exceptioncode().size(), info.ExceptionCode.size()),
                info.ExceptionCode.begin());
    info.OutputFormat = static_cast<uint8_t>(in.outputformat());
    info.OSDPID = static_cast<uint8_t>(in.osdpid());
  }
  // Only the named fields and the per-slot channel fields travel from `encoded` into the copy of
  // `sent`.
  const Bytes encoded = util::conv::ToBytes(changed);
  Bytes out = sent;
  for (const char* name : {"Mode", "NumOfChannels", "IntelligentInfo"}) {
    util::conv::CopyFieldBytes(encoded, out, FieldSpanOf<data::KXRS485Config>(name));
  }
  CopyChannels<data::KXRS485Config, data::KXRS485Channel>(encoded, out, config.channels_size());
  return out;
}

Bytes PatchConfig(const Bytes& sent, const data::KXRS485ConfigEx& read, const api::RS485Config& config) {
  data::KXRS485ConfigEx changed = read;
  // The extended record holds the channel count as a 16-bit field.
  changed.NumOfChannels = static_cast<uint16_t>(config.channels_size());
  for (int i = 0; i < config.channels_size(); ++i) {
    changed.Mode[i] = static_cast<data::RS485Mode>(config.channels(i).mode());
    SetChannel(changed.Channels[i], config.channels(i));
  }
  const Bytes encoded = util::conv::ToBytes(changed);
  Bytes out = sent;
  constexpr FieldSpan mode = FieldSpanOf<data::KXRS485ConfigEx>("Mode");
  for (int i = 0; i < config.channels_size(); ++i) {
    // Mode is copied one byte per requested channel. For example, 3 channels copy offsets
    // mode.offset+0 through +2, and the other channels' modes stay as sent.
    util::conv::CopyFieldBytes(encoded, out, {mode.offset + static_cast<size_t>(i), 1});
  }
  util::conv::CopyFieldBytes(encoded, out, FieldSpanOf<data::KXRS485ConfigEx>("NumOfChannels"));
  CopyChannels<data::KXRS485ConfigEx, data::KXRS485ChannelEx>(encoded, out, config.channels_size());
  return out;
}

}  // namespace gateway::service::rs485::impl

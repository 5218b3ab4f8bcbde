#pragma once

// The two RS-485 configuration blocks of the plain pair: the RS-485 block
// (mask 0x8: one mode, up to 4 channels of up to 32 slaves) and the RS-485 ex
// block (mask 0x10000000: a mode per channel, up to 8 channels). Count fields
// say how many leading entries are in use; they come from the device and are
// checked against the array sizes (kMax*) before any entry is read.

#include <array>
#include <cstdint>

#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

// The mode of a port: 0 not used, 1 master, 2 slave, 3 standalone.
enum class RS485Mode : uint8_t { kNotUsed = 0, kMaster = 1, kSlave = 2, kStandalone = 3 };

inline constexpr uint32_t kRS485ConfigMask = 0x00000008;
inline constexpr uint32_t kRS485ConfigExMask = 0x10000000;
inline constexpr int kMaxRS485Channels = 4;
inline constexpr int kMaxRS485ChannelsEx = 8;
inline constexpr int kMaxRS485SlavesPerChannel = 32;

struct KXIntelligentPDInfo {
  bool SupportConfig = false;
  bool UseExceptionCode = false;
  std::array<uint8_t, 8> ExceptionCode{};
  uint8_t OutputFormat = 0;  // 0 card ID, 1 user ID
  uint8_t OSDPID = 0;

  bool operator==(const KXIntelligentPDInfo&) const = default;

  using R = KXIntelligentPDInfo;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("SupportConfig", &R::SupportConfig), util::conv::Field("UseExceptionCode", &R::UseExceptionCode),
      util::conv::Field("ExceptionCode", &R::ExceptionCode), util::conv::Field("OutputFormat", &R::OutputFormat),
      util::conv::Field("OSDPID", &R::OSDPID), util::conv::Reserved(4));
};
static_assert(util::conv::WireSize<KXIntelligentPDInfo>() == 16);

struct KXRS485SlaveDevice {
  uint32_t DeviceID = 0;
  uint16_t Type = 0;  // device model code
  // Raw bytes: the settings read takes any non-zero byte as set, the slave
  // lists only 1.
  uint8_t EnableOSDP = 0;
  uint8_t Connected = 0;

  bool operator==(const KXRS485SlaveDevice&) const = default;

  using R = KXRS485SlaveDevice;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("DeviceID", &R::DeviceID), util::conv::Field("Type", &R::Type),
                         util::conv::Field("EnableOSDP", &R::EnableOSDP), util::conv::Field("Connected", &R::Connected));
};
static_assert(util::conv::WireSize<KXRS485SlaveDevice>() == 8);

struct KXRS485Channel {
  uint32_t BaudRate = 0;
  uint8_t ChannelIndex = 0;
  bool UseResistance = false;
  uint8_t NumOfDevice = 0;  // at most 32
  std::array<KXRS485SlaveDevice, kMaxRS485SlavesPerChannel> SlaveDevices{};

  bool operator==(const KXRS485Channel&) const = default;

  using R = KXRS485Channel;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("BaudRate", &R::BaudRate), util::conv::Field("ChannelIndex", &R::ChannelIndex),
      util::conv::Field("UseResistance", &R::UseResistance), util::conv::Field("NumOfDevice", &R::NumOfDevice),
      util::conv::Reserved(1), util::conv::Field("SlaveDevices", &R::SlaveDevices));
};
static_assert(util::conv::WireSize<KXRS485Channel>() == 264);

// 1092 bytes.
struct KXRS485Config {
  RS485Mode Mode = RS485Mode::kNotUsed;
  uint8_t NumOfChannels = 0;  // at most 4
  KXIntelligentPDInfo IntelligentInfo;
  std::array<KXRS485Channel, kMaxRS485Channels> Channels{};

  bool operator==(const KXRS485Config&) const = default;

  using R = KXRS485Config;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Mode", &R::Mode), util::conv::Field("NumOfChannels", &R::NumOfChannels),
      util::conv::Reserved(2), util::conv::Field("IntelligentInfo", &R::IntelligentInfo), util::conv::Reserved(16),
      util::conv::Field("Channels", &R::Channels));
};
static_assert(util::conv::WireSize<KXRS485Config>() == 1092);

struct KXRS485SlaveDeviceEx {
  uint32_t DeviceID = 0;
  uint16_t Type = 0;
  uint8_t EnableOSDP = 0;  // raw bytes, as in KXRS485SlaveDevice
  uint8_t Connected = 0;
  uint8_t ChannelInfo = 0;  // the channel the slave is on

  bool operator==(const KXRS485SlaveDeviceEx&) const = default;

  using R = KXRS485SlaveDeviceEx;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DeviceID", &R::DeviceID), util::conv::Field("Type", &R::Type),
      util::conv::Field("EnableOSDP", &R::EnableOSDP), util::conv::Field("Connected", &R::Connected),
      util::conv::Field("ChannelInfo", &R::ChannelInfo), util::conv::Reserved(3));
};
static_assert(util::conv::WireSize<KXRS485SlaveDeviceEx>() == 12);

struct KXRS485ChannelEx {
  uint32_t BaudRate = 0;
  uint8_t ChannelIndex = 0;
  bool UseResistance = false;
  uint8_t NumOfDevice = 0;  // at most 32
  std::array<KXRS485SlaveDeviceEx, kMaxRS485SlavesPerChannel> SlaveDevices{};

  bool operator==(const KXRS485ChannelEx&) const = default;

  using R = KXRS485ChannelEx;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("BaudRate", &R::BaudRate), util::conv::Field("ChannelIndex", &R::ChannelIndex),
      util::conv::Field("UseResistance", &R::UseResistance), util::conv::Field("NumOfDevice", &R::NumOfDevice),
      util::conv::Reserved(1), util::conv::Field("SlaveDevices", &R::SlaveDevices));
};
static_assert(util::conv::WireSize<KXRS485ChannelEx>() == 392);

// 3180 bytes.
struct KXRS485ConfigEx {
  std::array<RS485Mode, kMaxRS485ChannelsEx> Mode{};  // entry i: mode of channel entry i
  uint16_t NumOfChannels = 0;                          // at most 8
  std::array<KXRS485ChannelEx, kMaxRS485ChannelsEx> Channels{};

  bool operator==(const KXRS485ConfigEx&) const = default;

  using R = KXRS485ConfigEx;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Mode", &R::Mode), util::conv::Field("NumOfChannels", &R::NumOfChannels),
      util::conv::Reserved(2), util::conv::Reserved(32), util::conv::Field("Channels", &R::Channels));
};
static_assert(util::conv::WireSize<KXRS485ConfigEx>() == 3180);

}  // namespace proto::command::config::data

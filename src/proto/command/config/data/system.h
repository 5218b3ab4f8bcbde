#pragma once

// The system block (mask 0x00000002) and the status block (mask 0x00001000)
// of the plain pair.
//
// Every byte of KXSystemConfig is a member, reserved runs and the 768 bytes
// the gateway does not interpret included, and flags are raw bytes: a record
// read from a device and written back reproduces its 808 bytes exactly.

#include <array>
#include <cstdint>

#include "proto/command/config/data/action.h"
#include "util/conv/record.h"

namespace proto::command::config::data {

inline constexpr uint32_t kSystemConfigMask = 0x00000002;
inline constexpr uint32_t kStatusConfigMask = 0x00001000;
inline constexpr int kNumDeviceStatuses = 15;

// 808 bytes. Flags: 1 is true, anything else false.
struct KXSystemConfig {
  std::array<uint8_t, 768> NotUsed{};
  int32_t TimeZone = 0;
  uint8_t SyncTime = 0;
  uint8_t ServerSync = 0;
  uint8_t DeviceLocked = 0;
  uint8_t UseInterphone = 0;
  uint8_t UseUSBConnection = 0;
  uint8_t KeyEncrypted = 0;
  uint8_t UseJobCode = 0;
  uint8_t UseAlphanumericID = 0;
  uint32_t CameraFrequency = 0;  // 0 none, 1 50 Hz, 2 60 Hz
  uint8_t SecureTamper = 0;
  uint8_t TamperOn = 0;
  std::array<uint8_t, 2> Reserved{};
  uint32_t UseCardOperationMask = 0;
  std::array<uint8_t, 16> Reserved2{};

  bool operator==(const KXSystemConfig&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("NotUsed", &KXSystemConfig::NotUsed), util::conv::Field("TimeZone", &KXSystemConfig::TimeZone),
      util::conv::Field("SyncTime", &KXSystemConfig::SyncTime),
      util::conv::Field("ServerSync", &KXSystemConfig::ServerSync),
      util::conv::Field("DeviceLocked", &KXSystemConfig::DeviceLocked),
      util::conv::Field("UseInterphone", &KXSystemConfig::UseInterphone),
      util::conv::Field("UseUSBConnection", &KXSystemConfig::UseUSBConnection),
      util::conv::Field("KeyEncrypted", &KXSystemConfig::KeyEncrypted),
      util::conv::Field("UseJobCode", &KXSystemConfig::UseJobCode),
      util::conv::Field("UseAlphanumericID", &KXSystemConfig::UseAlphanumericID),
      util::conv::Field("CameraFrequency", &KXSystemConfig::CameraFrequency),
      util::conv::Field("SecureTamper", &KXSystemConfig::SecureTamper),
      util::conv::Field("TamperOn", &KXSystemConfig::TamperOn), util::conv::Field("Reserved", &KXSystemConfig::Reserved),
      util::conv::Field("UseCardOperationMask", &KXSystemConfig::UseCardOperationMask),
      util::conv::Field("Reserved2", &KXSystemConfig::Reserved2));
};
static_assert(util::conv::WireSize<KXSystemConfig>() == 808);

// The LED pattern of one device state, 22 bytes.
struct KXLEDStatus {
  uint8_t Enabled = 0;
  uint16_t Count = 0;
  std::array<KXLEDSignal, kMaxSignals> Signals{};

  bool operator==(const KXLEDStatus&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Enabled", &KXLEDStatus::Enabled), util::conv::Reserved(1),
                         util::conv::Field("Count", &KXLEDStatus::Count), util::conv::Field("Signals", &KXLEDStatus::Signals));
};
static_assert(util::conv::WireSize<KXLEDStatus>() == 22);

// The buzzer pattern of one device state, 22 bytes.
struct KXBuzzerStatus {
  uint8_t Enabled = 0;
  uint16_t Count = 0;
  std::array<KXBuzzerSignal, kMaxSignals> Signals{};

  bool operator==(const KXBuzzerStatus&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Enabled", &KXBuzzerStatus::Enabled), util::conv::Reserved(1),
      util::conv::Field("Count", &KXBuzzerStatus::Count), util::conv::Field("Signals", &KXBuzzerStatus::Signals));
};
static_assert(util::conv::WireSize<KXBuzzerStatus>() == 22);

// 724 bytes; slot s of both arrays belongs to device state s.
struct KXStatusConfig {
  std::array<KXLEDStatus, kNumDeviceStatuses> LEDState{};
  std::array<uint8_t, 32> Reserved{};
  std::array<KXBuzzerStatus, kNumDeviceStatuses> BuzzerState{};
  uint8_t ConfigSyncRequired = 0;
  std::array<uint8_t, 31> Reserved2{};

  bool operator==(const KXStatusConfig&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("LEDState", &KXStatusConfig::LEDState), util::conv::Field("Reserved", &KXStatusConfig::Reserved),
      util::conv::Field("BuzzerState", &KXStatusConfig::BuzzerState),
      util::conv::Field("ConfigSyncRequired", &KXStatusConfig::ConfigSyncRequired),
      util::conv::Field("Reserved2", &KXStatusConfig::Reserved2));
};
static_assert(util::conv::WireSize<KXStatusConfig>() == 724);

}  // namespace proto::command::config::data

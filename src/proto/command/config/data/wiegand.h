#pragma once

// The Wiegand configuration blocks of the plain pair: the Wiegand block
// (mask 0x2000: mode, output timing and one card format), the Wiegand multi
// block (mask 0x2000000: 15 format slots that the Wiegand block's selectors
// assign to card, slave and CSN formats) and the Wiegand device block (mask
// 0x100000: a Wiegand slave's tamper input, LED and buzzer outputs).
//
// A bit field is 32 bytes holding a 256-bit number, most significant bit
// first: bit position p is bit 7 - (p mod 8) of byte p / 8. A format of
// length L uses the last L positions.

#include <array>
#include <cstdint>

#include "util/conv/field_span.h"
#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

inline constexpr uint32_t kWiegandConfigMask = 0x00002000;
inline constexpr uint32_t kWiegandMultiConfigMask = 0x02000000;
inline constexpr uint32_t kWiegandDeviceConfigMask = 0x00100000;

inline constexpr int kWiegandFieldBytes = 32;
inline constexpr int kWiegandFieldBits = 256;
inline constexpr int kMaxWiegandIDFields = 4;
inline constexpr int kMaxWiegandParityFields = 4;
inline constexpr int kMaxWiegandFormats = 15;  // slots of the multi block

using WiegandBitField = std::array<uint8_t, kWiegandFieldBytes>;

// 268 bytes.
struct KXWiegandFormat {
  uint32_t Length = 0;  // bits of the card data, at most 256
  std::array<WiegandBitField, kMaxWiegandIDFields> IDFields{};
  std::array<WiegandBitField, kMaxWiegandParityFields> ParityFields{};
  std::array<uint8_t, kMaxWiegandParityFields> ParityType{};  // 0 slot not used, 1 odd, 2 even
  std::array<uint8_t, kMaxWiegandParityFields> ParityPos{};

  bool operator==(const KXWiegandFormat&) const = default;

  using R = KXWiegandFormat;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Length", &R::Length), util::conv::Field("IDFields", &R::IDFields),
      util::conv::Field("ParityFields", &R::ParityFields), util::conv::Field("ParityType", &R::ParityType),
      util::conv::Field("ParityPos", &R::ParityPos));
};
static_assert(util::conv::WireSize<KXWiegandFormat>() == 268);
static_assert(util::conv::FieldSpanOf<KXWiegandFormat>("ParityType").offset == 260);
static_assert(util::conv::FieldSpanOf<KXWiegandFormat>("ParityPos").offset == 264);

// 312 bytes (block 0x2000).
struct KXWiegandConfig {
  uint8_t Mode = 0;  // 0 input only, 1 output only, 2 both
  bool UseWiegandBypass = false;
  bool UseFailCode = false;
  uint8_t FailCode = 0;
  uint16_t OutPulseWidth = 0;
  uint16_t OutPulseInterval = 0;
  uint32_t FormatID = 0;
  KXWiegandFormat Format;     // the card format of the single-format form
  uint16_t WiegandInputMask = 0;  // bit s + 1: slot s is a slave format
  uint16_t WiegandCardMask = 0;   // bit s + 1: slot s is a card format; 0: single-format form
  uint8_t WiegandCSNIndex = 0;    // slot + 1 of the CSN format; 0: none
  uint8_t UseWiegandUserID = 0;   // 0 unspecified, 1 card ID, 2 user ID

  bool operator==(const KXWiegandConfig&) const = default;

  using R = KXWiegandConfig;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Mode", &R::Mode), util::conv::Field("UseWiegandBypass", &R::UseWiegandBypass),
      util::conv::Field("UseFailCode", &R::UseFailCode), util::conv::Field("FailCode", &R::FailCode),
      util::conv::Field("OutPulseWidth", &R::OutPulseWidth),
      util::conv::Field("OutPulseInterval", &R::OutPulseInterval), util::conv::Field("FormatID", &R::FormatID),
      util::conv::Field("Format", &R::Format), util::conv::Field("WiegandInputMask", &R::WiegandInputMask),
      util::conv::Field("WiegandCardMask", &R::WiegandCardMask),
      util::conv::Field("WiegandCSNIndex", &R::WiegandCSNIndex),
      util::conv::Field("UseWiegandUserID", &R::UseWiegandUserID), util::conv::Reserved(26));
};
static_assert(util::conv::WireSize<KXWiegandConfig>() == 312);
static_assert(util::conv::FieldSpanOf<KXWiegandConfig>("Format").offset == 12);
static_assert(util::conv::FieldSpanOf<KXWiegandConfig>("WiegandInputMask").offset == 280);
static_assert(util::conv::FieldSpanOf<KXWiegandConfig>("WiegandCardMask").offset == 282);
static_assert(util::conv::FieldSpanOf<KXWiegandConfig>("WiegandCSNIndex").offset == 284);
static_assert(util::conv::FieldSpanOf<KXWiegandConfig>("UseWiegandUserID").offset == 285);

// 304 bytes: one slot of the multi block.
struct KXWiegandInConfig {
  uint32_t FormatID = 0;
  KXWiegandFormat Format;

  bool operator==(const KXWiegandInConfig&) const = default;

  using R = KXWiegandInConfig;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("FormatID", &R::FormatID), util::conv::Field("Format", &R::Format), util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXWiegandInConfig>() == 304);

// 4592 bytes (block 0x2000000).
struct KXWiegandMultiConfig {
  std::array<KXWiegandInConfig, kMaxWiegandFormats> Formats{};

  bool operator==(const KXWiegandMultiConfig&) const = default;

  using R = KXWiegandMultiConfig;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Formats", &R::Formats), util::conv::Reserved(32));
};
static_assert(util::conv::WireSize<KXWiegandMultiConfig>() == 4592);

// 8 bytes. DeviceID 0: no tamper input.
struct KXWiegandTamperInput {
  uint32_t DeviceID = 0;
  uint16_t Port = 0;
  uint8_t SwitchType = 0;  // 0 normally open, 1 normally closed

  bool operator==(const KXWiegandTamperInput&) const = default;

  using R = KXWiegandTamperInput;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("DeviceID", &R::DeviceID), util::conv::Field("Port", &R::Port),
                         util::conv::Field("SwitchType", &R::SwitchType), util::conv::Reserved(1));
};
static_assert(util::conv::WireSize<KXWiegandTamperInput>() == 8);

// 16 bytes. DeviceID 0: the output is not used.
struct KXWiegandLedOutput {
  uint32_t DeviceID = 0;
  uint16_t Port = 0;

  bool operator==(const KXWiegandLedOutput&) const = default;

  using R = KXWiegandLedOutput;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("DeviceID", &R::DeviceID),
                                                     util::conv::Field("Port", &R::Port), util::conv::Reserved(10));
};
static_assert(util::conv::WireSize<KXWiegandLedOutput>() == 16);

// 40 bytes. DeviceID 0: the output is not used.
struct KXWiegandBuzzerOutput {
  uint32_t DeviceID = 0;
  uint16_t Port = 0;

  bool operator==(const KXWiegandBuzzerOutput&) const = default;

  using R = KXWiegandBuzzerOutput;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("DeviceID", &R::DeviceID),
                                                     util::conv::Field("Port", &R::Port), util::conv::Reserved(34));
};
static_assert(util::conv::WireSize<KXWiegandBuzzerOutput>() == 40);

inline constexpr int kWiegandGreenLed = 0;  // Led[0] drives the green LED
inline constexpr int kWiegandRedLed = 1;    // Led[1] the red one

// 208 bytes (block 0x100000), sent to a Wiegand slave's own ID.
struct KXWiegandDeviceConfig {
  KXWiegandTamperInput Tamper;
  std::array<KXWiegandLedOutput, 2> Led{};
  KXWiegandBuzzerOutput Buzzer;

  bool operator==(const KXWiegandDeviceConfig&) const = default;

  using R = KXWiegandDeviceConfig;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Tamper", &R::Tamper), util::conv::Field("Led", &R::Led),
                         util::conv::Field("Buzzer", &R::Buzzer), util::conv::Reserved(128));
};
static_assert(util::conv::WireSize<KXWiegandDeviceConfig>() == 208);
static_assert(util::conv::FieldSpanOf<KXWiegandDeviceConfig>("Led").offset == 8);
static_assert(util::conv::FieldSpanOf<KXWiegandDeviceConfig>("Buzzer").offset == 40);

}  // namespace proto::command::config::data

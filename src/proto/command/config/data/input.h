#pragma once

// The input block (mask 0x00080000 of the plain pair): the supervised input
// ports, whose line resistance tells a closed or open contact from a cut or
// shorted wire.

#include <array>
#include <cstdint>

#include "util/conv/field_span.h"
#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

inline constexpr uint32_t kInputConfigMask = 0x00080000;
inline constexpr int kMaxSupervisedInputs = 8;

// 4 bytes: a range of the measured value.
struct KXSVInputRange {
  uint16_t MinValue = 0;
  uint16_t MaxValue = 0;

  bool operator==(const KXSVInputRange&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("MinValue", &KXSVInputRange::MinValue),
                                                     util::conv::Field("MaxValue", &KXSVInputRange::MaxValue));
};
static_assert(util::conv::WireSize<KXSVInputRange>() == 4);

// 16 bytes: the values that read as a shorted line, an open line, an active
// and an inactive input.
struct KXSupervisedInputConfig {
  KXSVInputRange ShortInput;
  KXSVInputRange OpenInput;
  KXSVInputRange OnInput;
  KXSVInputRange OffInput;

  bool operator==(const KXSupervisedInputConfig&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("ShortInput", &KXSupervisedInputConfig::ShortInput),
                         util::conv::Field("OpenInput", &KXSupervisedInputConfig::OpenInput),
                         util::conv::Field("OnInput", &KXSupervisedInputConfig::OnInput),
                         util::conv::Field("OffInput", &KXSupervisedInputConfig::OffInput));
};
static_assert(util::conv::WireSize<KXSupervisedInputConfig>() == 16);

// 24 bytes.
struct KXSupervisedInput {
  uint8_t PortIndex = 0;
  uint8_t Enabled = 0;     // flag
  uint8_t Resistance = 0;  // the line's resistance setting
  KXSupervisedInputConfig Config;

  bool operator==(const KXSupervisedInput&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("PortIndex", &KXSupervisedInput::PortIndex),
      util::conv::Field("Enabled", &KXSupervisedInput::Enabled),
      util::conv::Field("Resistance", &KXSupervisedInput::Resistance), util::conv::Reserved(5),
      util::conv::Field("Config", &KXSupervisedInput::Config));
};
static_assert(util::conv::WireSize<KXSupervisedInput>() == 24);
static_assert(util::conv::FieldSpanOf<KXSupervisedInput>("Config").offset == 8);

// Block 0x00080000, 196 bytes; the first NumSupervisedInputs entries are in use.
struct KXInputConfig {
  uint8_t NumInputs = 0;
  uint8_t NumSupervisedInputs = 0;
  std::array<KXSupervisedInput, kMaxSupervisedInputs> SupervisedInputs{};

  bool operator==(const KXInputConfig&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("NumInputs", &KXInputConfig::NumInputs),
      util::conv::Field("NumSupervisedInputs", &KXInputConfig::NumSupervisedInputs), util::conv::Reserved(2),
      util::conv::Field("SupervisedInputs", &KXInputConfig::SupervisedInputs));
};
static_assert(util::conv::WireSize<KXInputConfig>() == 196);

}  // namespace proto::command::config::data

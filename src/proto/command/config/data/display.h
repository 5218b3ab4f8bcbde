#pragma once

// The display block (mask 0x00000400 of the plain pair): screen and sound
// settings. Flags are raw bytes (1 is true, anything else false).

#include <array>
#include <cstdint>

#include "util/conv/field_span.h"
#include "util/conv/record.h"

namespace proto::command::config::data {

using util::conv::FormatValue;

inline constexpr uint32_t kDisplayConfigMask = 0x00000400;

// 76 bytes. The volume precedes the theme on the wire; the language is four
// bytes wide.
struct KXDisplayConfig {
  uint32_t Language = 0;    // 0 Korean, 1 English, 2 custom language pack
  uint8_t Background = 0;   // 0 logo, 1 notice, 2 slides, 3 PDF
  uint8_t Volume = 0;
  uint8_t Theme = 0;        // 0-3
  uint8_t DateFormat = 0;
  uint16_t MenuTimeout = 0;
  uint16_t MsgTimeout = 0;
  uint16_t BacklightTimeout = 0;
  uint8_t DisplayDateTime = 0;  // flag
  uint8_t UseVoice = 0;         // flag
  uint8_t TimeFormat = 0;
  uint8_t HomeFormation = 0;
  uint8_t UseUserPhrase = 0;    // flag
  uint8_t QueryUserPhrase = 0;  // flag
  std::array<uint8_t, 8> ShortcutHome{};
  std::array<uint8_t, 16> TNAIcons{};
  uint8_t UseScreenSaver = 0;  // flag

  bool operator==(const KXDisplayConfig&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Language", &KXDisplayConfig::Language),
      util::conv::Field("Background", &KXDisplayConfig::Background),
      util::conv::Field("Volume", &KXDisplayConfig::Volume), util::conv::Field("Theme", &KXDisplayConfig::Theme),
      util::conv::Field("DateFormat", &KXDisplayConfig::DateFormat),
      util::conv::Field("MenuTimeout", &KXDisplayConfig::MenuTimeout),
      util::conv::Field("MsgTimeout", &KXDisplayConfig::MsgTimeout),
      util::conv::Field("BacklightTimeout", &KXDisplayConfig::BacklightTimeout),
      util::conv::Field("DisplayDateTime", &KXDisplayConfig::DisplayDateTime),
      util::conv::Field("UseVoice", &KXDisplayConfig::UseVoice),
      util::conv::Field("TimeFormat", &KXDisplayConfig::TimeFormat),
      util::conv::Field("HomeFormation", &KXDisplayConfig::HomeFormation),
      util::conv::Field("UseUserPhrase", &KXDisplayConfig::UseUserPhrase),
      util::conv::Field("QueryUserPhrase", &KXDisplayConfig::QueryUserPhrase),
      util::conv::Field("ShortcutHome", &KXDisplayConfig::ShortcutHome),
      util::conv::Field("TNAIcons", &KXDisplayConfig::TNAIcons),
      util::conv::Field("UseScreenSaver", &KXDisplayConfig::UseScreenSaver), util::conv::Reserved(31));
};
static_assert(util::conv::WireSize<KXDisplayConfig>() == 76);
static_assert(util::conv::FieldSpanOf<KXDisplayConfig>("Volume").offset == 5);
static_assert(util::conv::FieldSpanOf<KXDisplayConfig>("Theme").offset == 6);
static_assert(util::conv::FieldSpanOf<KXDisplayConfig>("UseScreenSaver").offset == 44);

}  // namespace proto::command::config::data

#pragma once

// The fingerprint record: the two templates of one finger. The template
// bytes are secret: the record's text forms never show them.

#include <array>
#include <cstdint>

#include "util/conv/record.h"

namespace proto::command::finger::data {

using util::conv::FormatValue;

inline constexpr size_t kFingerTemplateSize = 384;
inline constexpr size_t kTemplatesPerFinger = 2;

// 772 bytes.
struct KXFingerprint {
  uint8_t Index = 0;
  uint8_t Flag = 0;  // 1: a duress finger
  std::array<std::array<uint8_t, kFingerTemplateSize>, kTemplatesPerFinger> Data{};

  bool operator==(const KXFingerprint&) const = default;

  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("Index", &KXFingerprint::Index), util::conv::Field("Flag", &KXFingerprint::Flag),
      util::conv::Reserved(2), util::conv::Field("Data", &KXFingerprint::Data, util::conv::kSecret));
};
static_assert(util::conv::WireSize<KXFingerprint>() == 772);

}  // namespace proto::command::finger::data

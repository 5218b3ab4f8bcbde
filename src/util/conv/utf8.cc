#include "util/conv/utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace util::conv {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What follows one lead byte in well-formed UTF-8: the total length of the
// sequence and the range allowed for its second byte (later bytes are always
// 0x80..0xBF). The narrower second-byte ranges exclude overlong forms,
// surrogates and code points above U+10FFFF.
struct Lead {
  int length;  // 0: the byte cannot start a character
  uint8_t low;
  uint8_t high;
};

constexpr Lead Classify(uint8_t b) {
  if (b < 0x80) {
    return {1, 0, 0};
  }
  if (b >= 0xC2 && b <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (b == 0xE0) {
    return {3, 0xA0, 0xBF};
  }
  if (b == 0xED) {
    return {3, 0x80, 0x9F};
  }
  if (b >= 0xE1 && b <= 0xEF) {
    return {3, 0x80, 0xBF};
  }
  if (b == 0xF0) {
    return {4, 0x90, 0xBF};
  }
  if (b >= 0xF1 && b <= 0xF3) {
    return {4, 0x80, 0xBF};
  }
  if (b == 0xF4) {
    return {4, 0x80, 0x8F};
  }
  return {0, 0, 0};
}

enum class Step { kValid, kInvalid, kTruncated };

// Examines the sequence starting at text[i]. `used` receives the bytes it
// covers: the whole character, the maximal ill-formed part, or the
// incomplete tail.
Step Examine(std::string_view text, std::size_t i, std::size_t& used) {
  Lead lead = Classify(static_cast<uint8_t>(text[i]));
  if (lead.length == 0) {
    used = 1;
    return Step::kInvalid;
  }
  for (int k = 1; k < lead.length; ++k) {
    if (i + k >= text.size()) {
      used = text.size() - i;
      return Step::kTruncated;
    }
    uint8_t b = static_cast<uint8_t>(text[i + k]);
    uint8_t low = k == 1 ? lead.low : 0x80;
    uint8_t high = k == 1 ? lead.high : 0xBF;
    if (b < low || b > high) {
      used = k;
      return Step::kInvalid;
    }
  }
  used = lead.length;
  return Step::kValid;
}

}  // namespace

bool IsValidUTF8(std::string_view text) {
  for (std::size_t i = 0, used = 0; i < text.size(); i += used) {
    if (Examine(text, i, used) != Step::kValid) {
      return false;
    }
  }
  return true;
}

std::string ToValidUTF8(std::string_view text) {
  if (IsValidUTF8(text)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0, used = 0; i < text.size(); i += used) {
    switch (Examine(text, i, used)) {
      case Step::kValid:
        out.append(text.substr(i, used));
        break;
      case Step::kInvalid:
        out.append(kReplacement);
        break;
      case Step::kTruncated:
        break;
    }
  }
  return out;
}

std::string CutForText(std::string_view text, std::size_t max_bytes) {
  // A character is at most 4 bytes: what lies beyond max_bytes + 4 cannot
  // change where the kept part ends.
  const bool cut = text.size() > max_bytes;
  std::string out = ToValidUTF8(cut ? text.substr(0, max_bytes + 4) : text);
  if (!cut && out.size() <= max_bytes) {
    return out;
  }
  std::size_t end = std::min(out.size(), max_bytes);
  while (end > 0 && (static_cast<uint8_t>(out[end]) & 0xC0) == 0x80) {
    --end;
  }
  out.resize(end);
  out += "\u2026";
  return out;
}

}  // namespace util::conv

#include "util/conv/text.h"

#include <algorithm>
#include <array>

namespace util::conv {
namespace {

// The UTF-8 encodings of every character with the Unicode White_Space
// property. UTF-8 synchronises on lead bytes, so a text begins (ends) with a
// white-space character exactly when it begins (ends) with one of these.
constexpr std::array<std::string_view, 25> kSpaces = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",      // U+0085 next line
    "\xC2\xA0",      // U+00A0 no-break space
    "\xE1\x9A\x80",  // U+1680 ogham space mark
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",  // U+2000 to U+200A
    "\xE2\x80\xA8",  // U+2028 line separator
    "\xE2\x80\xA9",  // U+2029 paragraph separator
    "\xE2\x80\xAF",  // U+202F narrow no-break space
    "\xE2\x81\x9F",  // U+205F medium mathematical space
    "\xE3\x80\x80",  // U+3000 ideographic space
};

std::size_t LeadingSpace(std::string_view text) {
  for (std::string_view space : kSpaces) {
    if (text.starts_with(space)) {
      return space.size();
    }
  }
  return 0;
}

std::size_t TrailingSpace(std::string_view text) {
  for (std::string_view space : kSpaces) {
    if (text.ends_with(space)) {
      return space.size();
    }
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  while (std::size_t n = LeadingSpace(text)) {
    text.remove_prefix(n);
  }
  while (std::size_t n = TrailingSpace(text)) {
    text.remove_suffix(n);
  }
  return text;
}

std::vector<uint8_t> TrimStringToByte(std::string_view text, std::size_t width) {
  std::string_view trimmed = TrimSpace(text);
  std::vector<uint8_t> field(width, 0);
  std::copy_n(trimmed.begin(), std::min(trimmed.size(), width), field.begin());
  return field;
}

std::string TrimBufToString(std::span<const uint8_t> field) {
  auto end = std::find(field.begin(), field.end(), uint8_t{0});
  return std::string(field.begin(), end);
}

std::string TrimBufToString(std::string_view field) {
  return std::string(field.substr(0, field.find('\0')));
}

}  // namespace util::conv

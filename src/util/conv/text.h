#pragma once

// Conversions between texts and the fixed-width text fields of device
// records. A field holds the text's bytes followed by zero bytes up to its
// width; a text that fills the whole width has no terminating zero byte.
// Both functions are pure and safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util::conv {

// Returns exactly `width` bytes for a field: `text` without leading and
// trailing Unicode white space, cut to `width` bytes (the cut is by bytes and
// may split a multi-byte character) or padded with zero bytes.
std::vector<uint8_t> TrimStringToByte(std::string_view text, std::size_t width);

// Returns the text a field holds: its bytes up to the first zero byte, or
// all of them when there is none. The bytes are taken unchanged (no trimming,
// no UTF-8 validation: see ToValidUTF8 before handing them to an API).
std::string TrimBufToString(std::span<const uint8_t> field);

// The same for a field held as text bytes.
std::string TrimBufToString(std::string_view field);

// `text` without leading and trailing Unicode white space (blank, tab, line
// feed, carriage return, vertical tab, form feed, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000). Bytes that are
// not valid UTF-8 are never white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace util::conv

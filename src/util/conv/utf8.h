#pragma once

// Repair of device text before it enters a protobuf `string` field. A device
// field is cut by bytes, so its last character may be incomplete, and a device
// may store bytes that are not UTF-8 at all; a strict client refuses a whole
// reply whose strings are not valid UTF-8.

#include <string>
#include <string_view>

namespace util::conv {

// Returns `text` as valid UTF-8: an incomplete character at the very end is
// dropped; every other ill-formed sequence (each maximal part of a sequence
// that cannot be completed, a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF) becomes one U+FFFD. Valid text is
// returned unchanged. NUL bytes are valid and kept.
std::string ToValidUTF8(std::string_view text);

// True when `text` is well-formed UTF-8.
bool IsValidUTF8(std::string_view text);

}  // namespace util::conv

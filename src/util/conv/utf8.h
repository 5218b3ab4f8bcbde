#pragma once

// Repair of device text before it enters a protobuf `string` field. A device
// field is cut by bytes, so its last character may be incomplete, and a device
// may store bytes that are not UTF-8 at all; a strict client refuses a whole
// reply whose strings are not valid UTF-8.

#include <cstddef>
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

// The longest bytes a value quoted from outside (a client, a device) keeps in
// a status text or a log line.
inline constexpr std::size_t kMaxQuotedBytes = 256;

// `text` as it may be quoted: made valid UTF-8 as ToValidUTF8 does, and when
// longer than `max_bytes`, cut at a character boundary at or below that many
// bytes with "\u2026" appended. Reads no more of `text` than it keeps.
std::string CutForText(std::string_view text, std::size_t max_bytes = kMaxQuotedBytes);

}  // namespace util::conv

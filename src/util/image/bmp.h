#pragma once

// A Windows BMP file of an 8-bit grey image: the 14-byte file header, the
// 40-byte information header, a 256-entry grey palette (i, i, i, 255) and
// the rows bottom-up, each padded with zeros to a multiple of 4 bytes.

#include <cstdint>
#include <span>
#include <vector>

#include "absl/status/statusor.h"

namespace util::image {

inline constexpr uint32_t kGrayBMPHeaderSize = 14 + 40 + 256 * 4;  // 1078

// Encodes `width` × `height` pixels, one byte each, rows top to bottom.
// Errors (nothing is read past `pixels`): "image too large: <file size>
// bytes" when the file would not fit the header's 32-bit size, then "pixel
// data too short: <n> < <w×h>". A zero width or height gives the headers alone.
absl::StatusOr<std::vector<uint8_t>> EncodeGrayBMP(uint32_t width, uint32_t height,
                                                   std::span<const uint8_t> pixels);

}  // namespace util::image

/*
 * Builds a whole grey BMP file in memory. The sizes are worked out in 64 bits and checked before
 * anything is appended. Then the headers, the palette and the padded rows are appended through
 * util::conv::Writer into a vector reserved to the exact file size.
 */
#include "util/image/bmp.h"

#include <algorithm>
#include <limits>

#include "absl/strings/str_cat.h"
#include "util/conv/bytes.h"
#include "util/err/error.h"

namespace util::image {

absl::StatusOr<std::vector<uint8_t>> EncodeGrayBMP(uint32_t width, uint32_t height,
                                                   std::span<const uint8_t> pixels) {
  // 64-bit arithmetic: a 32-bit width times a 32-bit height does not overflow it.
  const uint64_t row_size = (uint64_t{width} + 3) / 4 * 4;
  const uint64_t image_size = row_size * height;
  const uint64_t file_size = kGrayBMPHeaderSize + image_size;
  // The size check comes first, so an oversized image fails before the pixel count is looked at;
  // with width 5 and height 2 the file is 1078 + 16 = 1094 bytes.
  if (file_size > std::numeric_limits<uint32_t>::max()) {
    return util::err::Error(absl::StrCat("image too large: ", file_size, " bytes"));
  }
  const uint64_t needed = uint64_t{width} * height;
  if (pixels.size() < needed) {
    return util::err::Error(absl::StrCat("pixel data too short: ", pixels.size(), " < ", needed));
  }
  std::vector<uint8_t> out;
  out.reserve(file_size);
  util::conv::Writer w(out);
  w.Bytes(std::string_view("BM"));
  w.U32(static_cast<uint32_t>(file_size));
  w.U32(0);
  w.U32(kGrayBMPHeaderSize);
  // The size of the information header that follows.
  w.U32(40);
  w.U32(width);
  w.U32(height);
  w.U16(1);  // colour planes
  w.U16(8);  // bits per pixel
  w.U32(0);  // no compression
  w.U32(static_cast<uint32_t>(image_size));
  w.U32(0);  // horizontal resolution
  w.U32(0);  // vertical resolution
  w.U32(0);  // colours used
  w.U32(0);  // important colours
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<uint8_t>(i);
    const uint8_t entry[4] = {g, g, g, 0xFF};
    w.Bytes(std::span<const uint8_t>(entry));
  }
  // With no rows or no columns there is nothing to copy, so the file ends after the palette.
  if (width == 0 || height == 0) {
    return out;
  }
  const size_t padding = row_size - width;
  // The rows are counted down from height-1 to 0, so the last row of `pixels` is written first;
  // the post-decrement test stops at 0 without the unsigned counter wrapping.
  for (uint32_t row = height; row-- > 0;) {
    // The offset is taken in 64 bits, so row times width cannot overflow 32 bits.
    w.Bytes(pixels.subspan(uint64_t{row} * width, width));
    w.Zeros(padding);
  }
  return out;
}

}  // namespace util::image

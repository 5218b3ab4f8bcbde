/*
 * Checks EncodeGrayBMP byte for byte. The output is a 14-byte file header, a 40-byte info header
 * and a 256-entry grey palette, then the rows stored bottom-up and padded to a multiple of four
 * bytes. It also checks that short pixel data is refused, and so is any file whose size, computed
 * in 64 bits, passes 4 GiB.
 */
#include "util/image/bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace util::image {
namespace image_bmp_test {

// Reads a little-endian unsigned value of `width` bytes starting at `offset`, with width at most
// 4.
uint32_t At(const std::vector<uint8_t>& b, size_t offset, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) {
    v |= uint32_t{b[offset + i]} << (8 * i);
  }
  return v;
}

TEST(GrayBMPTest, ThreeByTwoImageByteForByte) {
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
  auto bmp = EncodeGrayBMP(3, 2, pixels);
  ASSERT_TRUE(bmp.ok()) << bmp.status();
  const std::vector<uint8_t>& b = *bmp;
  // Headers and palette take 14 + 40 + 256 × 4 = 1078 bytes, and two rows of three pixels, each
  // padded to four bytes, add 8, giving 1086.
  ASSERT_EQ(b.size(), 1086u);
  std::vector<uint8_t> want;
  auto put = [&](uint32_t v, int width) {
    for (int i = 0; i < width; ++i) {
      want.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  };
  want.push_back('B');
  want.push_back('M');
  put(1086, 4);
  put(0, 4);
  put(1078, 4);
  put(40, 4);
  put(3, 4);
  put(2, 4);
  put(1, 2);
  put(8, 2);
  put(0, 4);
  put(8, 4);
  want.insert(want.end(), 16, 0);  // resolutions and colour counts
  for (int i = 0; i < 256; ++i) {
    want.insert(want.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0xFF});
  }
  // The bottom row {4,5,6} comes first, and each row ends with one pad byte.
  want.insert(want.end(), {4, 5, 6, 0, 1, 2, 3, 0});
  EXPECT_EQ(b, want);
}

TEST(GrayBMPTest, EmptyImagesEndAfterThePalette) {
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 5}, {5, 0}, {0, 0}}) {
    auto bmp = EncodeGrayBMP(w, h, {});
    ASSERT_TRUE(bmp.ok()) << bmp.status();
    EXPECT_EQ(bmp->size(), 1078u);
    EXPECT_EQ(At(*bmp, 2, 4), 1078u);
    EXPECT_EQ(At(*bmp, 18, 4), w);
    EXPECT_EQ(At(*bmp, 22, 4), h);
  }
}

TEST(GrayBMPTest, RowsOfAWidthThatIsAMultipleOfFourAreNotPadded) {
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  auto bmp = EncodeGrayBMP(4, 2, pixels);
  ASSERT_TRUE(bmp.ok());
  EXPECT_EQ(bmp->size(), 1086u);
  EXPECT_EQ(std::vector<uint8_t>(bmp->begin() + 1078, bmp->end()), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(GrayBMPTest, RefusesShortPixelDataAndFilesBeyondFourGiB) {
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5};
  EXPECT_EQ(EncodeGrayBMP(3, 2, pixels).status().message(), "pixel data too short: 5 < 6");
  // Sizes computed in 64 bits: 65536 × 65536 would wrap to 0 in 32.
  EXPECT_EQ(EncodeGrayBMP(65536, 65536, pixels).status().message(), "image too large: 4294968374 bytes");
  // One-pixel rows still pad to four bytes, so the size is 4 × 4294967295 + 1078 = 17179870258.
  EXPECT_EQ(EncodeGrayBMP(1, 0xFFFFFFFFu, {}).status().message(), "image too large: 17179870258 bytes");
}

}  // namespace image_bmp_test
}  // namespace util::image

/*
 * Tests the QR text check and the conversion to card bytes. The check rejects an empty text or one
 * over 32 characters, then any character outside space through tilde, reporting the offending
 * byte's value. ConvertToCardData places the text at the end of a 32-byte array behind zeros.
 */
#include "util/qr/qr.h"

#include <gtest/gtest.h>

#include <string>

namespace util::qr {
namespace qr_test {

struct QRCase {
  std::string name;
  std::string text;
  std::string error;  // empty: accepted
};

class QRTextTest : public testing::TestWithParam<QRCase> {};

TEST_P(QRTextTest, ChecksLengthBeforeCharacters) {
  const QRCase& c = GetParam();
  absl::Status s = CheckQRText(c.text);
  if (c.error.empty()) {
    EXPECT_TRUE(s.ok()) << s;
  } else {
    EXPECT_EQ(s.message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QRTextTest,
                         testing::Values(QRCase{"Empty", "", "Empty QR text: 0"},
                                         QRCase{"ThirtyThree", std::string(33, 'A'), "Too large QR text: 33 > 32"},
                                         QRCase{"LongAndInvalid", std::string(33, '\t'), "Too large QR text: 33 > 32"},
                                         QRCase{"Tab", "AB\tC", "Invalid QR character: 9"},
                                         QRCase{"Delete", "A\x7f", "Invalid QR character: 127"},
                                         QRCase{"NonASCII", "caf\xc3\xa9", "Invalid QR character: 195"},
                                         QRCase{"Space", " ", ""}, QRCase{"Tilde", "~", ""},
                                         QRCase{"ThirtyTwo", std::string(32, 'z'), ""}),
                         [](const auto& info) { return info.param.name; });

TEST(QRCardDataTest, TextRightAlignedBehindZeros) {
  auto data = ConvertToCardData("ABCDE");
  ASSERT_TRUE(data.ok());
  std::array<uint8_t, 32> want{};
  for (int i = 0; i < 5; ++i) {
    // Five characters in 32 bytes start at 32 - 5 = 27, so 'A' through 'E' fill 27 to 31.
    want[27 + i] = static_cast<uint8_t>('A' + i);
  }
  EXPECT_EQ(*data, want);
  EXPECT_FALSE(ConvertToCardData("").ok());
}

}  // namespace qr_test
}  // namespace util::qr

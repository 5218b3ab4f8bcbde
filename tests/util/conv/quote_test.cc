/*
 * Checks QuoteBytes, which renders bytes as space-separated decimals in brackets, and QuotedText,
 * which gathers appended pieces; both are held to the same cut that CutForText applies to the full
 * rendering. RenderAll builds that full rendering independently, so every case compares QuoteBytes
 * with the cut of RenderAll. The case tables span empty input, inputs right at and just past the
 * bound, and inputs of megabytes.
 */
#include "util/conv/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace util::conv {
namespace conv_quote_test {

// Marker that ends a cut result; the bound checks below count its bytes, not its characters.
const std::string kEllipsis = "\u2026";

// What QuoteBytes must equal: the whole rendering, then cut.
std::string RenderAll(const std::string& bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Casting to unsigned char first keeps bytes above 127 positive, so 0xFF renders as 255 rather
    // than -1.
    out += (i > 0 ? " " : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

TEST(QuoteBytesTest, OrdinaryBytesReadWholeAndLongOnesAreCutAsTheWholeText) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;  // empty: the cut whole rendering, checked below
  } cases[] = {
      {"Empty", "", "[]"},
      {"Digits", "12", "[49 50]"},
      {"EveryWidth", std::string("\x00\x09\x0a\x63\x64\xff", 6), "[0 9 10 99 100 255]"},
      // 64 bytes of 255 render to 64 * 4 - 1 + 2 = 257 bytes: one past the bound.
      {"JustOver", std::string(64, '\xff'), ""},
      // 63 of 255 and one 10: 256 bytes, kept whole.
      {"AtTheBound", std::string(63, '\xff') + "\x0a", ""},
      {"Long", std::string(4 << 20, '7'), ""},
      {"LongOfZeros", std::string(1 << 20, '\0'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = QuoteBytes(c.bytes);
    const std::string whole = RenderAll(c.bytes);
    EXPECT_EQ(got, CutForText(whole));
    // An empty want means the case is checked only against the cut rendering and the bound checks
    // that follow.
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
    }
    // A rendering within the bound comes back unchanged; a longer one must be a prefix of it plus
    // the marker, and no longer than the bound plus the marker's bytes.
    if (whole.size() <= kMaxQuotedBytes) {
      EXPECT_EQ(got, whole);
    } else {
      EXPECT_EQ(got, whole.substr(0, got.size() - kEllipsis.size()) + kEllipsis);
      EXPECT_LE(got.size(), kMaxQuotedBytes + kEllipsis.size());
    }
  }
}

TEST(QuotedTextTest, KeepsWhatTheCutKeepsAndStopsTakingPieces) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"Nothing", {}},
      {"Short", {"Too many ", "cards"}},
      {"ManyShortPieces", std::vector<std::string>(10000, "ab ")},
      {"OneHugePiece", {"x", std::string(1 << 20, 'y')}},
      // A character of four bytes across the bound stays whole or goes whole.
      {"WideCharacters", std::vector<std::string>(100, "\xF0\x9F\x98\x80")},
      {"InvalidBytes", {std::string(300, '\xC3')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuotedText text;
    std::string whole;
    for (const std::string& piece : c.pieces) {
      text.Append(piece);
      whole += piece;
    }
    EXPECT_EQ(text.Take(), CutForText(whole));
    // full() must turn true exactly when the concatenation passes kMaxQuotedBytes by more than
    // four bytes, four being the widest UTF-8 character, as in the WideCharacters case.
    EXPECT_EQ(text.full(), whole.size() > kMaxQuotedBytes + 4);
  }
}

TEST(QuotedTextTest, AppendByteWritesTheDecimalValue) {
  QuotedText text;
  for (int b : {0, 7, 10, 42, 99, 100, 200, 255}) {
    text.AppendByte(static_cast<unsigned char>(b));
    text.Append(" ");
  }
  // Each byte prints as plain decimal with no padding, so 7 takes one digit and 255 takes three.
  EXPECT_EQ(text.Take(), "0 7 10 42 99 100 200 255 ");
}

}  // namespace conv_quote_test
}  // namespace util::conv

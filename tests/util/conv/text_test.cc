/*
 * Tests two fixed-width text helpers. TrimStringToByte trims white space from both ends, cuts by
 * bytes to the field width and pads with zeros. TrimBufToString reads a field back up to its first
 * zero byte. The parameterized cases cover ASCII and Unicode white space, look-alikes that must
 * stay, invalid bytes, and cuts that split a multi-byte character; the last test checks that the
 * two helpers undo each other.
 */
#include "util/conv/text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/param/case_name.h"

namespace util::conv {
namespace conv_text_test {

// Turns literals into byte vectors so that expected fields compare directly with
// TrimStringToByte's result.
std::vector<uint8_t> B(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct TrimCase {
  std::string name;
  std::string text;
  std::size_t width;
  std::string want;  // exactly `width` bytes
};

// Names each parameterized case by its name field in failure output.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class TrimStringToByteTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimStringToByteTest, Field) {
  const TrimCase& c = GetParam();
  // Guards the table itself, so a case with a wrong-length want fails here and not as a bogus
  // mismatch below.
  ASSERT_EQ(c.want.size(), c.width);
  EXPECT_EQ(TrimStringToByte(c.text, c.width), B(c.want));
}

// Trimming happens before the cut, so in CutSplitsTwoByteCharacter the leading blank is gone and
// the two bytes kept are h and the first byte of a two-byte character.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimStringToByteTest,
    testing::Values(
        TrimCase{"BlanksTrimmedRestZero", "  Alice  ", 8, std::string("Alice\0\0\0", 8)},
        TrimCase{"LongTextCut", std::string(40, 'x'), 32, std::string(32, 'x')},
        TrimCase{"ZeroWidth", "Alice", 0, ""},
        TrimCase{"OnlyBlanks", "    ", 4, std::string(4, '\0')},
        TrimCase{"Empty", "", 3, std::string(3, '\0')},
        TrimCase{"FullFieldHasNoZero", "Alice", 5, "Alice"},
        TrimCase{"AsciiWhiteSpace", "\t\n\v\f\r a  b \r\n", 5, std::string("a  b\0", 5)},
        // Unicode space characters on both sides, ASCII and not.
        TrimCase{"TwoByteUnicodeSpaces", "\xC2\x85\xC2\xA0x\xC2\xA0\xC2\x85", 2, std::string("x\0", 2)},
        TrimCase{"ThreeByteUnicodeSpaces", "\xE3\x80\x80\xE1\x9A\x80x\xE2\x80\xA8\xE2\x80\xA9", 1, "x"},
        TrimCase{"SpaceRangeAndNarrowSpaces", "\xE2\x80\x80\xE2\x80\x8A x \xE2\x80\xAF\xE2\x81\x9F", 1, "x"},
        // Look-alikes that are not white space stay.
        TrimCase{"ZeroWidthSpaceStays", "\xE2\x80\x8B" "x", 4, "\xE2\x80\x8B" "x"},  // U+200B
        TrimCase{"ByteOrderMarkStays", "x\xEF\xBB\xBF", 4, "x\xEF\xBB\xBF"},      // U+FEFF
        TrimCase{"MongolianVowelSeparatorStays", "\xE1\xA0\x8E" "x", 4, "\xE1\xA0\x8E" "x"},  // U+180E
        // Invalid bytes are never white space, not even those of a space's encoding.
        TrimCase{"InvalidBytesStay", "\xA0x\xC2", 3, "\xA0x\xC2"},
        TrimCase{"LoneContinuationStays", " \x85", 2, std::string("\x85\0", 2)},
        // The cut is by bytes and may split a character.
        TrimCase{"CutSplitsTwoByteCharacter", " h\xC3\xA9llo", 2, "h\xC3"},
        TrimCase{"CutSplitsThreeByteCharacter", "\xE6\x97\xA5\xE6\x9C\xAC", 4, "\xE6\x97\xA5\xE6"}),
    test_support::CaseName());

TEST(TrimBufToStringTest, StopsAtFirstZeroByte) {
  // A zero in the first byte gives an empty string, even though text follows it.
  EXPECT_EQ(TrimBufToString(B(std::string("\0Bob", 4))), "");
  EXPECT_EQ(TrimBufToString(B("Bob!")), "Bob!");
  EXPECT_EQ(TrimBufToString(B(std::string(" Bob \0\0\0", 8))), " Bob ");
  EXPECT_EQ(TrimBufToString(B(std::string("ab\0cd", 5))), "ab");
  EXPECT_EQ(TrimBufToString(std::vector<uint8_t>{}), "");
  EXPECT_EQ(TrimBufToString(B("\xFF\xC3")), "\xFF\xC3");  // unchanged, not validated
  EXPECT_EQ(TrimBufToString(std::string_view("x\0y", 3)), "x");
}

TEST(TrimBufToStringTest, ReadsBackWhatTrimStringToByteWrote) {
  // Trimming comes before the cut, so width 3 keeps "Car"; at width 5 the field has no zero and
  // the reader takes all of it.
  EXPECT_EQ(TrimBufToString(TrimStringToByte("  Carol\t", 16)), "Carol");
  EXPECT_EQ(TrimBufToString(TrimStringToByte("  Carol\t", 3)), "Car");
  EXPECT_EQ(TrimBufToString(TrimStringToByte("Carol", 5)), "Carol");
}

}  // namespace conv_text_test
}  // namespace util::conv

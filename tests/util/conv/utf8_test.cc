/*
 * Tests ToValidUTF8 and IsValidUTF8. ToValidUTF8 drops an incomplete character at the end of the
 * input and replaces each other ill-formed part with U+FFFD. Every case checks that the repaired
 * result is valid, and that the input counted as valid exactly when repair left it unchanged. The
 * last test links this to the text-field helpers, whose byte cut can leave part of a character at
 * the end.
 */
#include "util/conv/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/param/case_name.h"
#include "util/conv/text.h"

namespace util::conv {
namespace conv_utf8_test {

// UTF-8 encoding of U+FFFD, the replacement character expected in repaired output.
constexpr char kFFFD[] = "\xEF\xBF\xBD";

struct Utf8Case {
  std::string name;
  std::string in;
  std::string want;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class ToValidUTF8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(ToValidUTF8Test, Repairs) {
  const Utf8Case& c = GetParam();
  std::string got = ToValidUTF8(c.in);
  EXPECT_EQ(got, c.want);
  EXPECT_TRUE(IsValidUTF8(got));
  // Inputs whose expected output equals the input must count as valid, and all others as invalid.
  EXPECT_EQ(IsValidUTF8(c.in), c.in == c.want);
}

// Overlong forms, surrogates and leads above F4 can never begin a character, so each byte of such
// a group becomes its own U+FFFD; such a group at the end is replaced rather than dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToValidUTF8Test,
    testing::Values(
        Utf8Case{"Empty", "", ""},
        Utf8Case{"Ascii", "plain", "plain"},
        Utf8Case{"ValidMultiByte", "h\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
                 "h\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
        Utf8Case{"ZeroByte", std::string("a\0b", 3), std::string("a\0b", 3)},
        // An incomplete last character is dropped.
        Utf8Case{"PartialTwoByteTail", "abc\xC3", "abc"},
        Utf8Case{"PartialThreeByteTail", "abc\xE2\x82", "abc"},
        Utf8Case{"PartialFourByteTail", "abc\xF0\x9F\x98", "abc"},
        Utf8Case{"OnlyAPartialCharacter", "\xF0", ""},
        // Elsewhere every maximal ill-formed part becomes one U+FFFD.
        Utf8Case{"TruncatedInside", "a\xE2\x82z", std::string("a") + kFFFD + "z"},
        Utf8Case{"InvalidByte", "a\xFF" "b", std::string("a") + kFFFD + "b"},
        Utf8Case{"LoneContinuations", "a\x80\x80" "b", std::string("a") + kFFFD + kFFFD + "b"},
        Utf8Case{"LeadWithoutContinuation", "\xC3\xC3\xA9", std::string(kFFFD) + "\xC3\xA9"},
        Utf8Case{"OverlongTwoByte", "\xC0\xAF", std::string(kFFFD) + kFFFD},
        Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", std::string(kFFFD) + kFFFD + kFFFD},
        Utf8Case{"Surrogate", "\xED\xA0\x80", std::string(kFFFD) + kFFFD + kFFFD},
        Utf8Case{"AboveMaxCodePoint", "\xF4\x90\x80\x80", std::string(kFFFD) + kFFFD + kFFFD + kFFFD},  // U+110000
        Utf8Case{"LeadAboveF4", "\xF5\x80", std::string(kFFFD) + kFFFD},
        // A tail that could never complete a character is not a partial one.
        Utf8Case{"SurrogateTail", "x\xED\xA0", std::string("x") + kFFFD + kFFFD},
        Utf8Case{"LeadBeforeAscii", "x\xC3(", std::string("x") + kFFFD + "("}),
    test_support::CaseName());

TEST(ToValidUTF8Test, RepairsAFieldCutInsideACharacter) {
  // A 4-byte field keeps caf and the first byte of the final two-byte character.
  std::string field = TrimBufToString(TrimStringToByte("caf\xC3\xA9", 4));
  EXPECT_EQ(field, "caf\xC3");
  // The dangling lead byte is at the very end, so it is dropped rather than replaced.
  EXPECT_EQ(ToValidUTF8(field), "caf");
}

}  // namespace conv_utf8_test
}  // namespace util::conv

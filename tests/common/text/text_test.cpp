/*
 * Checks the Unicode-aware text helpers against fixed tables: character properties, numeric
 * categories, line-break unifying, trimming and word splitting at Unicode white space, word
 * counting with a limit, full Unicode lower-casing, and the ASCII-only helpers that fold just A-Z.
 * Ill-formed UTF-8 counts as neither white space nor a letter.
 */
#include "common/text/text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/text/ascii.hpp"

namespace zelvo::text {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct PropertyCase {
  char32_t code_point;
  bool white_space;
  bool alphabetic;
  bool uppercase;
  bool lowercase;
};

class TextProperties : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(TextProperties, FollowTheUnicodeProperties) {
  const PropertyCase& c = GetParam();
  EXPECT_EQ(is_white_space(c.code_point), c.white_space);
  EXPECT_EQ(is_alphabetic(c.code_point), c.alphabetic);
  EXPECT_EQ(is_uppercase(c.code_point), c.uppercase);
  EXPECT_EQ(is_lowercase(c.code_point), c.lowercase);
}

// Zero-width space, byte-order mark and U+180E are not white space here, though some older tables
// treat them so.
INSTANTIATE_TEST_SUITE_P(
    Table, TextProperties,
    ::testing::Values(
        //            code point  space  alpha  upper  lower
        PropertyCase{U' ', true, false, false, false},
        PropertyCase{U'\t', true, false, false, false},
        PropertyCase{U'\v', true, false, false, false},
        PropertyCase{0x85, true, false, false, false},
        PropertyCase{0xA0, true, false, false, false},
        PropertyCase{0x1680, true, false, false, false},
        PropertyCase{0x2028, true, false, false, false},
        PropertyCase{0x3000, true, false, false, false},
        PropertyCase{0x200B, false, false, false, false},  // zero-width space
        PropertyCase{0xFEFF, false, false, false, false},  // byte order mark
        PropertyCase{0x180E, false, false, false, false},  // Mongolian vowel separator
        PropertyCase{U'A', false, true, true, false}, PropertyCase{U'z', false, true, false, true},
        PropertyCase{U'7', false, false, false, false},
        PropertyCase{U'_', false, false, false, false},
        PropertyCase{U'É', false, true, true, false}, PropertyCase{U'ß', false, true, false, true},
        PropertyCase{U'Ж', false, true, true, false},
        PropertyCase{U'中', false, true, false, false},
        PropertyCase{0x0301, false, false, false, false},  // combining acute accent
        PropertyCase{0x0345, false, true, false, true},    // combining ypogegrammeni
        PropertyCase{U'Ⅷ', false, true, true, false},      // Roman numeral: Other_Uppercase
        PropertyCase{U'ª', false, true, false, true},
        PropertyCase{U'٣', false, false, false, false},
        PropertyCase{kReplacementCharacter, false, false, false, false}));

TEST(Text, NumericIsAnyNumberCategory) {
  for (char32_t number : {U'0', U'9', U'٣', U'Ⅷ', U'½', U'²'}) {
    EXPECT_TRUE(is_numeric(number)) << static_cast<std::uint32_t>(number);
  }
  for (char32_t other : {U'a', U'.', U' ', U'中', kReplacementCharacter}) {
    EXPECT_FALSE(is_numeric(other)) << static_cast<std::uint32_t>(other);
  }
}

TEST(Text, UnifiesLineBreaks) {
  // Each CR LF pair and each lone CR becomes LF: "c\n\r\r\nd\r" reads as LF, CR, CR LF, giving
  // "c\n\n\nd\n".
  EXPECT_EQ(unify_line_breaks("a\r\nb\rc\n\r\r\nd\r"), "a\nb\nc\n\n\nd\n");
  EXPECT_EQ(unify_line_breaks("plain"), "plain");
}

struct TrimCase {
  std::string text;
  std::string trimmed;
  std::string start_trimmed;
  std::string end_trimmed;
};

class TextTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TextTrim, RemovesUnicodeWhiteSpace) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(trim(c.text), c.trimmed);
  EXPECT_EQ(trim_start(c.text), c.start_trimmed);
  EXPECT_EQ(trim_end(c.text), c.end_trimmed);
}

// U+0085 and U+2029 count as white space, U+200B does not, and bytes that are not valid UTF-8 stay
// in place.
INSTANTIATE_TEST_SUITE_P(
    Table, TextTrim,
    ::testing::Values(TrimCase{"", "", "", ""}, TrimCase{" \t\r\n", "", "", ""},
                      TrimCase{"  a b  ", "a b", "a b  ", "  a b"},
                      TrimCase{"\u3000\u00A0日本\u2003", "日本", "日本\u2003", "\u3000\u00A0日本"},
                      TrimCase{"\u0085x\u2029", "x", "x\u2029", "\u0085x"},
                      TrimCase{"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
                      // Ill-formed bytes are not white space and are kept.
                      TrimCase{" \xE2\x80 ", "\xE2\x80", "\xE2\x80 ", " \xE2\x80"},
                      TrimCase{"a\x80\u3000", "a\x80", "a\x80\u3000", "a\x80"}));

TEST(Text, SplitsWordsAtRunsOfWhiteSpace) {
  EXPECT_THAT(split_words("  the quick\t\tbrown\n fox "),
              ElementsAre("the", "quick", "brown", "fox"));
  EXPECT_THAT(split_words("日本語\u3000テキスト\u00A0é-x"),
              ElementsAre("日本語", "テキスト", "é-x"));
  EXPECT_THAT(split_words("zero\u200Bwidth"), ElementsAre("zero\u200Bwidth"));
  // A bad byte is no separator, so it stays inside its word.
  EXPECT_THAT(split_words("bad\xFF byte"), ElementsAre("bad\xFF", "byte"));
  EXPECT_THAT(split_words(" \u2028 "), IsEmpty());
  EXPECT_THAT(split_words(""), IsEmpty());
  EXPECT_EQ(word_count("  one two\u3000three\n"), 3u);
  EXPECT_EQ(word_count("\t"), 0u);
  // Counting up to a limit stops there, and below it counts every word.
  EXPECT_EQ(word_count_up_to("  one two\u3000three\n", 2), 2u);
  EXPECT_EQ(word_count_up_to("  one two\u3000three\n", 3), 3u);
  EXPECT_EQ(word_count_up_to("  one two\u3000three\n", 60), 3u);
  // A limit of 0 yields 0 without counting anything.
  EXPECT_EQ(word_count_up_to("one", 0), 0u);
}

struct LowerCase {
  std::string text;
  std::string unicode_lower;
  std::string ascii_lower;
};

class TextLower : public ::testing::TestWithParam<LowerCase> {};

TEST_P(TextLower, FullAndAsciiLowerCasing) {
  const LowerCase& c = GetParam();
  EXPECT_EQ(to_lower(c.text), c.unicode_lower);
  EXPECT_EQ(ascii::to_lower(c.text), c.ascii_lower);
}

// Full lower-casing can change the length: İ becomes i followed by U+0307, and an ill-formed byte
// becomes U+FFFD, while the ASCII version leaves every byte outside A-Z as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, TextLower,
    ::testing::Values(LowerCase{"", "", ""}, LowerCase{"MiXeD 123!", "mixed 123!", "mixed 123!"},
                      LowerCase{"ÉCOLE Été", "école été", "École Été"},
                      LowerCase{"ΟΔΟΣ ΣΟΦΟΣ", "οδος σοφος", "ΟΔΟΣ ΣΟΦΟΣ"},  // final sigma
                      LowerCase{"İSTANBUL", "i\u0307stanbul", "İstanbul"},
                      LowerCase{"ẞ ǅ Ⅻ", "ß ǆ ⅻ", "ẞ ǅ Ⅻ"}, LowerCase{"ПРИВЕТ", "привет", "ПРИВЕТ"},
                      LowerCase{"AB\xFF", "ab\xEF\xBF\xBD", "ab\xFF"}));

TEST(Text, AsciiCaseInsensitiveComparisons) {
  EXPECT_TRUE(ascii::istarts_with("HTTPS://x", "https://"));
  EXPECT_TRUE(ascii::istarts_with("www.", "WWW."));
  EXPECT_FALSE(ascii::istarts_with("http", "https"));
  EXPECT_TRUE(ascii::iends_with("photo.JPEG", ".jpeg"));
  EXPECT_FALSE(ascii::iends_with("x.jsp", ".js"));
  EXPECT_TRUE(ascii::iequals("LocalHost", "localhost"));
  // Only A-Z fold: non-ASCII letters compare exactly.
  EXPECT_FALSE(ascii::iequals("É", "é"));
  EXPECT_FALSE(ascii::istarts_with("Ünicode", "ü"));
  // An empty prefix matches any text.
  EXPECT_TRUE(ascii::istarts_with("anything", ""));
}

struct ContainsCase {
  const char* text;
  const char* part;
  bool found;
};

class AsciiContains : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(AsciiContains, FoldsOnlyAToZAndFindsEveryPlace) {
  EXPECT_EQ(ascii::icontains(GetParam().text, GetParam().part), GetParam().found)
      << GetParam().text << " / " << GetParam().part;
}

// An empty part is found in any text, even an empty one; the cases put the match at the very start
// and the very end, and place near misses before the real match.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiContains,
    ::testing::Values(
        ContainsCase{"Seen talking to EVIL.example", "evil.example", true},
        ContainsCase{"evil.exampl", "evil.example", false}, ContainsCase{"x", "", true},
        ContainsCase{"", "", true}, ContainsCase{"", "a", false},
        // the part at the very start and the very end
        ContainsCase{"zebra crossing", "ZEB", true},
        ContainsCase{"a crossing at the zoo", "ZOO", true},
        // occurrences of the rarest letter that do not match come first
        ContainsCase{"zz zq zx Zqy", "zqy", true}, ContainsCase{"zq zq zq", "zqy", false},
        // the anchor is a byte without case
        ContainsCase{"host-1.bad.example host-2.BAD.example", "2.bad", true},
        ContainsCase{"192.0.2.10", "2.1", true}, ContainsCase{"192.0.2.10", "2.2", false},
        // bytes other than A-Z compare exactly
        ContainsCase{"Évil", "évil", false}, ContainsCase{"Évil", "Évil", true},
        ContainsCase{"über UBER", "ÜBER", false}));

}  // namespace
}  // namespace zelvo::text

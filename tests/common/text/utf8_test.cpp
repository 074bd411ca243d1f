#include "common/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::text {
namespace {

// Each ill-formed sequence (maximal subpart) becomes one U+FFFD.
struct RepairCase {
  std::string input;
  std::string repaired;
  std::size_t characters;
};

const std::string kFffd = "\xEF\xBF\xBD";

class Utf8Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Utf8Repair, ValidatesRepairsAndCounts) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.input), c.input == c.repaired);
  EXPECT_EQ(to_valid_utf8(c.input), c.repaired);
  EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.input)));
  EXPECT_EQ(code_point_count(c.input), c.characters);
  EXPECT_EQ(code_point_count(c.repaired), c.characters);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Repair,
    ::testing::Values(
        RepairCase{"", "", 0}, RepairCase{"plain ascii text", "plain ascii text", 16},
        RepairCase{"é日😀", "é日😀", 3},
        RepairCase{std::string("a\0b", 3), std::string("a\0b", 3), 3},
        RepairCase{"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", 1},  // U+10FFFF
        RepairCase{"a\xFF"
                   "b",
                   "a" + kFffd + "b", 3},                                  // never a UTF-8 byte
        RepairCase{"\x80\x80", kFffd + kFffd, 2},                          // lone continuations
        RepairCase{"\xC0\xAF", kFffd + kFffd, 2},                          // overlong "/"
        RepairCase{"\xE0\x80\xAF", kFffd + kFffd + kFffd, 3},              // overlong, 3 bytes
        RepairCase{"\xED\xA0\x80", kFffd + kFffd + kFffd, 3},              // surrogate U+D800
        RepairCase{"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, 4},  // above U+10FFFF
        RepairCase{"\xF0\x9F\x98"
                   "x",
                   kFffd + "x", 2},                 // truncated emoji
        RepairCase{"ab\xE6\x97", "ab" + kFffd, 3},  // truncated at the end
        RepairCase{"\xE2\x82\xE2\x82\xAC", kFffd + "€", 2},
        RepairCase{"long ascii run then bad \xC3(", "long ascii run then bad " + kFffd + "(", 26}));

TEST(Utf8, DecodeAtGivesCodePointAndLength) {
  const std::string text = "aé€😀\xE2\x82";
  EXPECT_EQ(decode_at(text, 0).code_point, U'a');
  const DecodedChar e_acute = decode_at(text, 1);
  EXPECT_EQ(e_acute.code_point, U'é');
  EXPECT_EQ(e_acute.length, 2u);
  EXPECT_TRUE(e_acute.valid);
  EXPECT_EQ(decode_at(text, 3).code_point, U'€');
  EXPECT_EQ(decode_at(text, 6).code_point, U'😀');
  EXPECT_EQ(decode_at(text, 6).length, 4u);
  const DecodedChar inside = decode_at(text, 2);
  EXPECT_FALSE(inside.valid);
  EXPECT_EQ(inside.code_point, kReplacementCharacter);
  EXPECT_EQ(inside.length, 1u);
  const DecodedChar truncated = decode_at(text, 10);
  EXPECT_FALSE(truncated.valid);
  EXPECT_EQ(truncated.length, 2u);
}

TEST(Utf8, AppendEncodesAndReplacesNonCharacters) {
  std::string out;
  for (char32_t c : {U'a', U'é', U'€', U'😀'}) append_utf8(out, c);
  EXPECT_EQ(out, "aé€😀");
  out.clear();
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, kFffd + kFffd);
}

struct CutCase {
  std::string text;
  std::size_t max_bytes;
  std::string cut;
};

class Utf8Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Utf8Cut, MovesBackToACharacterBoundary) {
  const CutCase& c = GetParam();
  EXPECT_EQ(cut_to_bytes(c.text, c.max_bytes), c.cut);
  EXPECT_EQ(floor_char_boundary(c.text, c.max_bytes), c.cut.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Cut,
    ::testing::Values(CutCase{"hello", 3, "hel"}, CutCase{"hello", 99, "hello"}, CutCase{"", 4, ""},
                      CutCase{"日本語", 0, ""}, CutCase{"日本語", 2, ""},
                      CutCase{"日本語", 3, "日"}, CutCase{"日本語", 5, "日"},
                      CutCase{"日本語", 6, "日本"}, CutCase{"a😀b", 4, "a"}, CutCase{"a😀b", 5, "a😀"},
                      // An ill-formed sequence is cut as one unit.
                      CutCase{"a\xF0\x9F\x98z", 3, "a"}, CutCase{"a\x80\x80z", 2, "a\x80"}));

TEST(Utf8, CharBoundaries) {
  const std::string text =
      "aé\x80"
      "b";
  EXPECT_TRUE(is_char_boundary(text, 0));
  EXPECT_TRUE(is_char_boundary(text, 1));
  EXPECT_FALSE(is_char_boundary(text, 2));
  EXPECT_TRUE(is_char_boundary(text, 3));  // a stray continuation byte is its own unit
  EXPECT_TRUE(is_char_boundary(text, 4));
  EXPECT_TRUE(is_char_boundary(text, 5));
  EXPECT_FALSE(is_char_boundary(text, 6));
}

}  // namespace
}  // namespace zelvo::text

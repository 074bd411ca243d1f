/*
 * Checks split_sentences on a named table of cases, then its count limit, its speed on long runs
 * of marks, and next_non_space_char. A mark ends a sentence except after a known abbreviation in
 * any letter case, between digits across white space, or before a lower-case letter on the same
 * line. Closing quotes and brackets stay with the sentence, and a capital of any script can start
 * the next one. U+200B, U+200C, U+200D and U+FEFF vanish, no-break spaces become spaces, line
 * feeds stay inside sentences, and each end is trimmed.
 */
#include "summarize/sentences.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::summarize {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// name also names each instantiated test, so it holds only letters and digits.
struct SplitCase {
  std::string name;
  std::string text;
  std::vector<std::string> sentences;
};

class SplitSentences : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSentences, SplitsAtRealSentenceEnds) {
  EXPECT_EQ(split_sentences(GetParam().text), GetParam().sentences);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitSentences,
    ::testing::Values(
        SplitCase{"AbbreviationDecimalAndMarks",
                  "Mr. Smith left. It cost 3.5 million! Why?",
                  {"Mr. Smith left.", "It cost 3.5 million!", "Why?"}},
        // "U" alone is no abbreviation and a capital follows; "U.S" is one.
        SplitCase{"UnitedStates",
                  "Agencies of the U.S. Government warned.",
                  {"Agencies of the U.", "S. Government warned."}},
        SplitCase{"DigitsAcrossWhiteSpace",
                  "It grew in 2023. 5 firms noticed.",
                  {"It grew in 2023. 5 firms noticed."}},
        SplitCase{"DigitAfterWordEnds",
                  "Version two shipped. 5 bugs remain.",
                  {"Version two shipped.", "5 bugs remain."}},
        SplitCase{"LowerCaseOnSameLine",
                  "Visit example.com today... or not. Done.",
                  {"Visit example.com today... or not.", "Done."}},
        SplitCase{"LowerCaseAfterLineFeed",
                  "Read the report.\nthen patch.",
                  {"Read the report.", "then patch."}},
        SplitCase{"ClosersStayWithSentence",
                  "He said \"stop.\" Then he left.)] Next",
                  {"He said \"stop.\"", "Then he left.)]", "Next"}},
        SplitCase{"CurlyClosers",
                  "She wrote \u201cdone.\u201d Then \u2018ok.\u2019 Fine",
                  {"She wrote \u201cdone.\u201d", "Then \u2018ok.\u2019", "Fine"}},
        SplitCase{"AbbreviationInsideBrackets",
                  "See (fig. 3) and (e.g. Table 2). End.",
                  {"See (fig. 3) and (e.g. Table 2).", "End."}},
        SplitCase{"AbbreviationCaseFolded",
                  "Talk to PROF. Jones. Now.",
                  {"Talk to PROF. Jones.", "Now."}},
        SplitCase{"UpperCaseInAnyScript",
                  "Privet. \u0416ivet. \u00c9t\u00e9 ici.",
                  {"Privet.", "\u0416ivet.", "\u00c9t\u00e9 ici."}},
        SplitCase{"NoBreakAndZeroWidth",
                  "\u200BNo\u00A0break\u200C here\u2060. Next\uFEFF one.",
                  {"No break here\u2060.", "Next one."}},
        SplitCase{"NoMarkIsOneSentence", "  a line without marks  ", {"a line without marks"}},
        SplitCase{"LineFeedsStayInside",
                  "First line\nsecond line. Third.",
                  {"First line\nsecond line.", "Third."}},
        SplitCase{"Empty", "", {}}, SplitCase{"OnlyZeroWidth", "\u200B\uFEFF \u200D", {}},
        SplitCase{"OnlyMarks", "...", {"..."}}),
    [](const auto& info) { return info.param.name; });

// Counts from 0 to 5 are tried; 0 gives nothing, and any count past four gives the four sentences
// of the full split.
TEST(SplitSentencesLimit, GivesTheFirstSentencesOfTheFullSplit) {
  const std::string text = "One. Two! Three? Four";
  const auto all = split_sentences(text);
  ASSERT_EQ(all.size(), 4u);
  for (std::size_t count = 0; count <= 5; ++count) {
    const auto first = split_sentences(text, count);
    EXPECT_EQ(first,
              std::vector<std::string>(all.begin(), all.begin() + std::min(count, all.size())))
        << count;
  }
}

TEST(SplitSentencesScale, LongRunsOfMarksStayLinear) {
  // Each mark looks back at the word before it; a run of marks with no white
  // space must not be rescanned for every mark.
  const std::string dots(400000, '.');
  const std::string bangs(400000, '!');
  EXPECT_THAT(split_sentences(dots), ElementsAre(dots));
  EXPECT_THAT(split_sentences(bangs), ElementsAre(bangs));
  // A run of spaces alone yields no sentence.
  EXPECT_THAT(split_sentences(std::string(300000, ' ')), IsEmpty());
}

// Positions are byte offsets. From 1 the skip crosses a space, a three-byte ideographic space, a
// line feed and a two-byte no-break space, landing on É at 8. Only white space after the start, or
// a start at the end, gives no result.
TEST(NextNonSpaceChar, SkipsUnicodeWhiteSpace) {
  const std::string text = "a \u3000\n\u00A0\u00C9";
  const auto next = next_non_space_char(text, 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->position, 8u);
  EXPECT_EQ(next->code_point, U'\u00C9');
  EXPECT_FALSE(next_non_space_char("x \t", 1));
  EXPECT_FALSE(next_non_space_char("x", 1));
}

}  // namespace
}  // namespace zelvo::summarize

/*
 * Checks the text filters that run before summarising. find_explicit_summary looks for the first
 * summary heading and returns the text after it, or nothing if that text is rejected, and cuts it
 * to under 1000 bytes at a character boundary. filter_summary_lines drops furniture lines such as
 * bylines, share lines and bars. strip_title_and_byline removes a leading title, byline and date
 * line, and split_paragraphs cuts at blank lines. Table cases are named through each
 * instantiation's lambda, so a failure shows which case broke.
 */
#include "summarize/summary_filters.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/text/utf8.hpp"

namespace zelvo::summarize {
namespace {

using ::testing::ElementsAre;

struct ExplicitCase {
  std::string name;
  std::string text;
  std::optional<std::string> summary;
};

class ExplicitSummary : public ::testing::TestWithParam<ExplicitCase> {};

TEST_P(ExplicitSummary, FindsTheFirstHeadingSection) {
  EXPECT_EQ(find_explicit_summary(GetParam().text), GetParam().summary);
}

// In these cases CR and CRLF both end lines, and wrapped lines are joined by a space. The text
// stops at its first full stop. An unmarked text of six words passes where five do not. A first
// heading whose text is rejected ends the search, so a later, good heading is never tried.
INSTANTIATE_TEST_SUITE_P(
    Table, ExplicitSummary,
    ::testing::Values(
        ExplicitCase{"SentenceAfterColon",
                     "Loader hits banks\n\nKey findings: The operators moved from phishing to "
                     "signed installers. Other text.\n\nMore paragraphs follow here.",
                     "The operators moved from phishing to signed installers."},
        ExplicitCase{"HeadingOnItsOwnLineWithCrLf",
                     "Intro\r\n  EXECUTIVE SUMMARY\r\n\r\nThe group deployed\r\nransomware "
                     "across five hospitals.\rMore.",
                     "The group deployed ransomware across five hospitals."},
        ExplicitCase{"PrefixOfALongerLine",
                     "Overview of the attack \u2014 attackers abused a flaw in the VPN "
                     "appliance. Next.",
                     "of the attack \u2014 attackers abused a flaw in the VPN appliance."},
        ExplicitCase{"DashesAndColonsBeforeTheText",
                     "At a glance :- \u2013 \u2014 Five crews share one builder kit now.",
                     "Five crews share one builder kit now."},
        ExplicitCase{"UndottedButLongEnough", "In brief\nthe patch closes five memory bugs",
                     "the patch closes five memory bugs"},
        ExplicitCase{"TooFewWordsEndsTheSearch",
                     "Summary: Too short here.\nOverview: This one has plenty of words to count.",
                     std::nullopt},
        ExplicitCase{"ShortWithoutFullStop", "Highlights: one two three four five", std::nullopt},
        ExplicitCase{"HeadingIsTheLastLine", "Text before.\nKey points\n", std::nullopt},
        ExplicitCase{"NoHeading", "Nothing here summarises anything.", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ExplicitSummaryCut, KeepsTheFirst1000BytesAtACharacterBoundary) {
  // "alpha " and then words of seven bytes and a space: the "é" of the word
  // that reaches byte 1000 starts at byte 999.
  std::string paragraph = "alpha ";
  std::string expected_words = "alpha ";
  for (int i = 0; i < 200; ++i) {
    // Every seventh word ends in a newline, yet the expected text has spaces throughout, so line
    // breaks inside the section become spaces.
    paragraph += i % 7 == 6 ? "r\u00e9seau\n" : "r\u00e9seau ";
    expected_words += "r\u00e9seau ";
  }
  // The "- " after the heading is skipped, so the section starts at "alpha".
  const auto summary = find_explicit_summary("Summary: - " + paragraph);
  ASSERT_TRUE(summary);
  // The word that reaches byte 1000 has its "r" at byte 998, so the result ends with that lone
  // letter: the cut counts bytes, not words.
  EXPECT_EQ(*summary, expected_words.substr(0, 999));
  EXPECT_TRUE(text::is_valid_utf8(*summary));
}

TEST(FilterSummaryLines, DropsFurnitureAndKeepsParagraphBreaks) {
  const std::string text =
      "\n\nFirst kept line here\n\n\n\nSecond kept line here\n  By Jane Doe  \nThird kept "
      "line here\r\nShare on Facebook\nHello\n-----\u2022-----\nData shared widely today\n" +
      std::string(41, '-') + "\nA longer line that mentions share but is forty bytes long\n\n";
  // Expected: outer blank lines gone, a run of blank lines reduced to one, and the CR dropped. The
  // byline, the share line, "Hello" and the bar holding a bullet go, while the line with "shared",
  // the 41-dash bar and the longer share line stay.
  EXPECT_EQ(filter_summary_lines(text),
            "First kept line here\n\nSecond kept line here\nThird kept line here\nData shared "
            "widely today\n" +
                std::string(41, '-') +
                "\nA longer line that mentions share but is forty bytes long");
}

TEST(FilterSummaryLines, ShareWordCountsUpTo39Bytes) {
  const std::string thirty_nine = "Tell us: share this with a friend now!!";
  ASSERT_EQ(thirty_nine.size(), 39u);
  // At 39 bytes a line holding the word "share" goes; one more byte keeps it.
  EXPECT_EQ(filter_summary_lines(thirty_nine), "");
  EXPECT_EQ(filter_summary_lines(thirty_nine + "!"), thirty_nine + "!");
  // A comma after "By" keeps this line from being taken as a byline.
  EXPECT_EQ(filter_summary_lines("By the way, commas keep this line"),
            "By the way, commas keep this line");
}

struct StripCase {
  std::string name;
  std::string title;
  std::string text;
  std::string body;
};

class StripTitleAndByline : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTitleAndByline, RemovesTheHeadOfTheBody) {
  EXPECT_EQ(strip_title_and_byline(GetParam().title, GetParam().text), GetParam().body);
}

// 300 bytes: 250 of "a" followed by 50 of "b".
const std::string kLongTitle = std::string(250, 'a') + std::string(50, 'b');

// Title matching ignores ASCII letter case and outer spaces but compares other letters exactly. A
// body that shares only the title's first 250 bytes keeps its head. A byline may run on to a "|"
// or a dash, and a date line may carry "in <category>" or "read more".
INSTANTIATE_TEST_SUITE_P(
    Table, StripTitleAndByline,
    ::testing::Values(
        StripCase{"TitleInOtherCase", " Loader Hits Banks ", "LOADER HITS BANKS\n\nThe loader.",
                  "The loader."},
        StripCase{"LongTitleDiffersAfter200Bytes", kLongTitle,
                  std::string(250, 'a') + std::string(50, 'c') + " body",
                  std::string(250, 'a') + std::string(50, 'c') + " body"},
        StripCase{"LongTitleMatches", kLongTitle, kLongTitle + "\nbody", "body"},
        StripCase{"NonAsciiLettersMustMatchExactly", "\u00e4rger im Netz",
                  "\u00c4rger im Netz\nText", "\u00c4rger im Netz\nText"},
        StripCase{"NonAsciiTitle", "\u00c4rger IM Netz", "\u00c4rger im netz\nText", "Text"},
        StripCase{"TitleLongerThanBody", "Headline of the day", "Headline", "Headline"},
        StripCase{"BylineOnItsOwnLine", "", "By Jane Doe\nThe campaign started.",
                  "The campaign started."},
        StripCase{"BylineTakesFollowingWords", "", "By Jane Doe | The campaign started in May",
                  "The campaign started in May"},
        StripCase{"WrittenBy", "", "written by J. O'Neil \u2014 Details follow", "Details follow"},
        StripCase{"DateLineWithCategory", "", "12/05/2024 \u2013 in Research\nThe campaign.",
                  "The campaign."},
        StripCase{"DateLineWithReadMore", "", "- 5-9-24 \u2014 read more\nBody.", "Body."},
        StripCase{"TitleBylineAndDate", "Patch now",
                  "Patch now\nBy Jane Doe\n01/02/2025\nBody text.", "Body text."},
        StripCase{"NothingToStrip", "Other", "  Plain body.  ", "Plain body."}),
    [](const auto& info) { return info.param.name; });

TEST(SplitParagraphs, CutsAtBlankLinesAndTrims) {
  // A single newline stays inside a paragraph; each paragraph is trimmed, and whitespace-only text
  // gives no paragraphs.
  EXPECT_THAT(split_paragraphs("a\n\n\n b \n\n\n\nc\nd\n\n"), ElementsAre("a", "b", "c\nd"));
  EXPECT_THAT(split_paragraphs(" \n\n "), ElementsAre());
}

}  // namespace
}  // namespace zelvo::summarize

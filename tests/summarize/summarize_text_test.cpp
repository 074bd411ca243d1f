/*
 * Checks summarize_text, the generic summary of a title and a body. A heading-led section is
 * returned as it stands. Otherwise each paragraph's lead sentence is listed, the list is topped up
 * with the body's first sentences, and the list's first entry is dropped. Title, byline and
 * furniture lines go first, and the default options cut the result just under 1800 bytes at a
 * UTF-8 character boundary.
 */
#include "summarize/summarize_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/utf8.hpp"

namespace zelvo::summarize {
namespace {

const SummaryOptions kOptions{};

// Blank lines go only between parts, so each text becomes its own paragraph and a single text
// comes back unchanged.
std::string paragraphs(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : "\n\n") + text;
  return out;
}

TEST(SummarizeText, ExplicitSectionWinsAndIsNotCut) {
  const std::string text = paragraphs({
      "Opening paragraph of the report. It has two sentences.",
      "Key findings: The crew moved from phishing to signed installers in March.",
      "Another paragraph follows. With more sentences.",
  });
  // The expected answer is longer than max_chars and only one sentence long, so the section is
  // neither cut nor padded out to min_sentences.
  const SummaryOptions tight{.max_sentences = 8, .min_sentences = 5, .max_chars = 10};
  EXPECT_EQ(summarize_text("Title", text, tight),
            "The crew moved from phishing to signed installers in March.");
}

TEST(SummarizeText, LeadSentencesOfTenParagraphsWithoutTheFirst) {
  const std::vector<std::string> names = {"Alpha",   "Bravo", "Charlie", "Delta", "Echo",
                                          "Foxtrot", "Golf",  "Hotel",   "India", "Juliett"};
  std::vector<std::string> texts;
  for (const auto& name : names) {
    texts.push_back(name + " team found a new loader. It was later removed.");
  }
  std::string expected;
  // Indexes 1 to 7: Alpha's lead is the dropped first entry, and the summary stops after Hotel's
  // lead.
  for (std::size_t i = 1; i < 8; ++i) {
    expected += (expected.empty() ? "" : " ") + names[i] + " team found a new loader.";
  }
  EXPECT_EQ(summarize_text("", paragraphs(texts), kOptions), expected);
}

TEST(SummarizeText, TopsUpWithTheBodysFirstSentences) {
  const std::string text =
      paragraphs({"First one. First two. First three.", "Second one. Second two. Second three."});
  // The list: both lead sentences, then the body's first three (repeats
  // included); the summary drops the first.
  EXPECT_EQ(summarize_text("", text, kOptions), "Second one. First one. First two. First three.");
}

// These two differ only in the closing full stop, yet the sentence comes back once and the
// unmarked line comes back twice.
TEST(SummarizeText, SingleSentenceAndSingleUnmarkedLine) {
  EXPECT_EQ(summarize_text("", "The loader spread quickly.", kOptions),
            "The loader spread quickly.");
  EXPECT_EQ(summarize_text("", "a line without any mark", kOptions),
            "a line without any mark a line without any mark");
}

TEST(SummarizeText, ColonSentenceTakesTheNextLineAlong) {
  const std::string paragraph = "The crew relied on\n- custom loaders\n- stolen certificates:";
  // The line taken along loses its "- " marker. In the numbered case both "1) " and the bullet go.
  EXPECT_EQ(summarize_text("", paragraph, kOptions), paragraph + " custom loaders " + paragraph);
  const std::string numbered = "Take these steps\n1) \u2022 Patch the VPN\n2) Rotate keys:";
  EXPECT_EQ(summarize_text("", numbered, kOptions), numbered + " Patch the VPN " + numbered);
}

TEST(SummarizeText, SentenceEndingInAFullStopIsNeverExtended) {
  // Traced: the lead is "Note: the crew is active.", then the top-up repeats it and adds "Second
  // line here.". Dropping the first entry leaves the two sentences shown.
  const std::string text = "Note: the crew is active.\nSecond line here.";
  // Extended, the lead sentence would take "Second line here." along.
  EXPECT_EQ(summarize_text("", text, kOptions), "Note: the crew is active. Second line here.");
}

TEST(SummarizeText, TitleBylineAndFurnitureDoNotReachTheSummary) {
  const std::string text =
      "Loader hits banks\nBy Jane Doe\nShare on Twitter\n\nThe loader arrived by mail. It "
      "spread.\n\nBanks were warned on Monday. They patched.";
  // Once the title line (in other letter case), the byline and the share line go, the result is
  // the second lead followed by the top-up's three sentences; the first lead has been dropped.
  EXPECT_EQ(summarize_text("Loader Hits Banks", text, kOptions),
            "Banks were warned on Monday. The loader arrived by mail. It spread. Banks were "
            "warned on Monday.");
}

TEST(SummarizeText, EmptyInputsGiveAnEmptySummary) {
  EXPECT_EQ(summarize_text("", "", kOptions), "");
  EXPECT_EQ(summarize_text("A title alone", "", kOptions), "");
  EXPECT_EQ(summarize_text("", " \n\n\t ", kOptions), "");
  EXPECT_EQ(summarize_text("", "Share\n---\nBy Jane Doe", kOptions), "");
}

TEST(SummarizeText, CutsAtTheCharacterBoundaryBefore1800Bytes) {
  std::string sentence = "Alpha ";
  for (int i = 0; i < 100; ++i) sentence += "\u4e2d";
  sentence += ".";
  // Each sentence is 6 + 100 × 3 + 1 = 307 bytes, because the repeated character takes three bytes
  // in UTF-8.
  const std::string text = paragraphs(std::vector<std::string>(10, sentence));

  const SummaryOptions uncut{.max_sentences = 8, .min_sentences = 5, .max_chars = 100000};
  const std::string full = summarize_text("", text, uncut);
  ASSERT_GT(full.size(), 1800u);
  ASSERT_FALSE(text::is_char_boundary(full, 1800));

  const std::string summary = summarize_text("", text, kOptions);
  // The last character start at or before byte 1800 lies one or two bytes short of it, which gives
  // the bounds 1798 and 1799.
  EXPECT_EQ(summary, full.substr(0, text::floor_char_boundary(full, 1800)));
  EXPECT_GE(summary.size(), 1798u);
  EXPECT_LT(summary.size(), 1800u);
  EXPECT_TRUE(text::is_valid_utf8(summary));
}

}  // namespace
}  // namespace zelvo::summarize

/*
 * Checks extract_research_key_points, which returns key findings from a research report's text, or
 * nullopt when no paragraph qualifies. Text with at least four blank-line paragraphs is read by
 * paragraph, otherwise by line. The pick is the first qualifying paragraph after an Executive
 * Summary or takeaway heading, passing over heading-like ones. Failing that it is one after a
 * takeaway phrase, and failing that the first qualifying paragraph. A pick under 300 bytes is
 * followed, after a space, by the paragraph right after it when that one qualifies.
 */
#include "summarize/research_key_points.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvo::summarize {
namespace {

// Prose paragraphs that qualify: more than 12 words, a full stop, no code.
const std::string kProse1 =
    "The actor deployed a new loader against regional banks during the spring of this year.";
const std::string kProse2 =
    "Operators rotated their command servers every week and signed the droppers with stolen "
    "certificates.";

// A qualifying paragraph of exactly `bytes` bytes (at least 80).
std::string prose_of(std::size_t bytes) {
  std::string text = "The loader reached many hosts across the region";
  while (text.size() + 5 <= bytes - 1) text += " hops";
  // For 299 bytes the 47-byte opening gains fifty " hops" to reach 297, one 's' makes 298, and the
  // full stop makes 299; for 300 bytes two 's' are added.
  text.append(bytes - 1 - text.size(), 's');
  return text + ".";
}

struct Case {
  std::string name;
  std::string text;
  std::optional<std::string> expected;
};

TEST(ExtractResearchKeyPoints, Cases) {
  // Twelve words in 60 characters: a heading by its look.
  const std::string heading_like = "Alp beta gamma delta one two three four five six seven eight";
  // Eleven words fail and twelve with a full stop pass. List markers, labels, code, script markers
  // and some prefixes bar a paragraph whatever its length.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"no qualifying paragraph", "Menu\n\nShort line here\n\nAnother", std::nullopt},
      {"under four blank-line paragraphs the text is read line by line",
       "Intro line\n" + kProse1 + "\n\nShort\n\nShort too", kProse1},
      {"four paragraphs are read as paragraphs",
       "Intro line\n" + kProse1 + "\n\nShort\n\nShort too\n\nShort three",
       "Intro line\n" + kProse1},
      {"after the heading, a heading-like paragraph is passed over",
       "Menu\n\nExecutive Summary\n\nWhat We Found\n\n" + kProse2 + "\n\nShort\n\n" + kProse1,
       kProse2},
      {"the takeaway heading, in any letter case",
       kProse1 + "\n\nTHE  TAKEAWAY\n\n" + kProse2 + "\n\nMenu\n\nFooter", kProse2},
      {"a short pick takes the qualifying paragraph after it",
       "Menu\n\nExecutive Summary\n\n" + kProse1 + "\n\n" + kProse2 + "\n\nFooter",
       kProse1 + " " + kProse2},
      {"nothing after the heading: the phrase test",
       kProse2 + "\n\nOur takeaway: see the takeaway below\n\n" + kProse1 +
           "\n\nExecutive Summary\n\nMenu",
       kProse1},
      {"nothing after either heading: the run from the start",
       "Menu\n\n" + kProse2 + "\n\n" + kProse1 + "\n\nExecutive Summary", kProse2 + " " + kProse1},
      {"the run stops at a paragraph that does not qualify",
       kProse1 + "\n\nMenu\n\n" + kProse2 + "\n\nFooter", kProse1},
      {"eleven words never qualify",
       "One two three four five six seven eight nine ten eleven.\n\nA\n\nB\n\nC", std::nullopt},
      {"twelve heading-like words do not qualify, with a full stop they do",
       heading_like + "\n\nA\n\n" + heading_like + ".\n\nB", heading_like + "."},
      {"boilerplate, list items, labels and code never qualify",
       "Share this: " + kProse1 + "\n\n" + kProse1 + " Volume up.\n\n- " + kProse1 + "\n\n2) " +
           kProse1 + "\n\nKey Findings: " + kProse1 + "\n\n" + kProse1 +
           " if (a) { b(); }\n\nvar x = " + kProse1 + "\n\nCortex XDR " + kProse1,
       std::nullopt},
      {"script markers break lines, no-break spaces are spaces",
       "Intro\u00a0line " + kProse1 + "<script>var a = 1;</script>Back to top of the page",
       "Intro line " + kProse1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_research_key_points(c.text), c.expected) << c.name;
  }
}

// 299 bytes gains the companion kProse1 and 300 does not, so the bound is strictly under 300
// bytes.
TEST(ExtractResearchKeyPoints, CompanionOnlyForPicksUnder300Bytes) {
  for (const std::size_t bytes : {299u, 300u}) {
    const std::string first = prose_of(bytes);
    ASSERT_EQ(first.size(), bytes);
    const auto picked = extract_research_key_points("Menu\n\nExecutive Summary\n\n" + first +
                                                    "\n\n" + kProse1 + "\n\nFooter");
    EXPECT_EQ(picked, bytes == 299 ? first + " " + kProse1 : first) << bytes;
  }
}

// Some phrases match anywhere in any letter case, others only at the start, and all only as whole
// words, so "share this" inside a line or "Shared" does not match.
TEST(IsBoilerplatePhraseLine, PhrasesAnywhereOrAtTheStart) {
  EXPECT_TRUE(is_boilerplate_phrase_line("Turn the VOLUME down"));
  EXPECT_TRUE(is_boilerplate_phrase_line("Please SUBSCRIBE for updates"));
  EXPECT_TRUE(is_boilerplate_phrase_line("Share this article"));
  EXPECT_TRUE(is_boilerplate_phrase_line("Read also: the next post"));
  EXPECT_FALSE(is_boilerplate_phrase_line("We share this view"));
  EXPECT_FALSE(is_boilerplate_phrase_line("Shared folders were encrypted"));
}

// Two different markers are needed; one marker repeated does not count, and the spaces around the
// text are ignored.
TEST(IsScriptNoiseSummary, TwoDifferentMarkers) {
  EXPECT_TRUE(is_script_noise_summary("  jQuery(function) window.location = x  "));
  EXPECT_TRUE(is_script_noise_summary("var main_site_url = 'x'; var maindomain_lang = 'en';"));
  EXPECT_FALSE(is_script_noise_summary("jquery jquery jquery"));
  EXPECT_FALSE(is_script_noise_summary("The actor used a web shell."));
}

}  // namespace
}  // namespace zelvo::summarize

/*
 * Tests extract_main_text in its two modes and its helper functions. Page mode keeps headings and
 * paragraphs of at least ten bytes in page order, joined by blank lines. It needs 120 letters,
 * else falls back to the whole page text, and gives empty when even that is too short. Section
 * mode starts at an Executive Summary heading in h2 or h3 and returns that section's prose, adding
 * the next prose paragraph to a short lead. It cuts at 1500 bytes without splitting a character.
 * The helper tests fix the prose test and the cleanup of section lines.
 */
#include "ingest/article/main_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "article_fixtures.hpp"
#include "common/regex/regex.hpp"

namespace zelvo::ingest {
namespace {

using test::article_fixture;
using test::repeated;

struct Case {
  std::string name;
  std::string html;
  std::string expected;
};

// Wraps text in a paragraph element.
std::string paragraph(std::string_view text) { return "<p>" + std::string(text) + "</p>"; }

// Exactly the 120-letter minimum of page mode, so one letter fewer falls back to the whole page.
const std::string kLetters120(120, 'a');
// A prose paragraph of 26 words and 121 letters.
const std::string kProse =
    "the loader quietly copies itself into a hidden folder and then starts again each time the "
    "machine boots up and waits for orders from its operators";

// In the second fixture "ten bytes!" survives as a block because it reaches the ten-byte floor.
TEST(ExtractMainText, FixturePages) {
  EXPECT_EQ(extract_main_text(article_fixture("section_mode.html")),
            "Unit researchers found a new loader. The loader arrives through phishing e-mail, "
            "unpacks itself in memory and downloads a second stage from servers that change "
            "every few days.");
  EXPECT_EQ(extract_main_text(article_fixture("page_mode.html")),
            "Microsoft fixed several vulnerabilities this month, two of them exploited.\n\n"
            "Exploited flaws\n\n"
            "The first flaw lets an attacker raise privileges on the local machine.\n\n"
            "ten bytes!\n\n"
            "Other fixes\n\n"
            "Further fixes cover the browser, the mail client and the print spooler.");
}

// A paragraph nested in a heading appears twice: once inside the heading's "Title ..." block and
// once on its own. The 119-letter case falls back to the whole page, which with the div's "x" has
// 120 letters.
TEST(ExtractMainText, PageMode) {
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"no text", "<html><body><div><img src=x></div></body></html>", ""},
      {"nine bytes dropped, ten kept",
       "<h2>" + kLetters120 + "</h2>" + paragraph("123456789") + paragraph("1234567890"),
       kLetters120 + "\n\n1234567890"},
      {"119 letters fall back to the whole page", "<div>x</div>" + paragraph(std::string(119, 'a')),
       "x " + std::string(119, 'a')},
      {"120 letters are returned", "<div>x</div>" + paragraph(kLetters120), kLetters120},
      {"too little text anywhere", "<div>short</div><p>tiny</p>", ""},
      {"blocks keep page order",
       paragraph(kProse + " first") + "<h3>Middle</h3>" + "<h2>" + kProse + "</h2>" +
           paragraph(kProse + " last"),
       kProse + " first\n\nMiddle\n\n" + kProse + "\n\n" + kProse + " last"},
      {"paragraph inside a heading counts twice",
       "<h2>Title <p>" + kProse + "</p></h2>" + paragraph(kProse),
       "Title " + kProse + "\n\n" + kProse + "\n\n" + kProse},
      {"pre opens a paragraph, unclosed paragraph runs on",
       "<pre>" + kProse + "</pre><p>more <p>" + kProse + "</p>", kProse + " more " + kProse},
      {"hidden elements never reach the text",
       "<script>var s = '<p>script paragraph text</p>';</script>"
       "<style>p::before { content: '<p>style paragraph text</p>' }</style>"
       "<noscript><p>noscript paragraph text</p></noscript>"
       "<!-- <p>comment paragraph text</p> -->" +
           paragraph(kProse) + paragraph(kProse),
       kProse + "\n\n" + kProse},
      {"executive summary in an h5 is not a heading",
       "<h5>Executive Summary</h5>" + paragraph(kProse) + paragraph(kProse),
       kProse + "\n\n" + kProse},
      {"executive summary in a paragraph is not a heading",
       paragraph("Executive Summary") + paragraph(kProse) + paragraph(kProse),
       "Executive Summary\n\n" + kProse + "\n\n" + kProse},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_main_text(c.html), c.expected) << c.name;
}

// A heading in h2 or h3 switches to section mode. The section runs until the next heading.
TEST(ExtractMainText, SectionMode) {
  const std::string heading = "<h2>Executive Summary</h2>";
  const std::string long_lead = repeated("word ", 48) + "end.";    // 244 bytes
  // At 1499 bytes there is room for one more byte. An ASCII "e" fills byte 1500 and stays, while
  // the two-byte é would straddle the limit and is dropped whole.
  const std::string ascii_body = repeated("abcd ", 299) + "abcd";  // 1499 bytes
  // "Short lead." takes only the first following paragraph that is prose, skipping the upper-case
  // one. Without paragraphs the section is split at block tags, and its product and subscribe
  // lines are dropped.
  const std::vector<Case> cases = {
      {"short lead gets the next prose paragraph",
       heading + paragraph("Short lead.") + paragraph("ALL CAPS SHOUT.") + paragraph(kProse) +
           paragraph(kProse + " again"),
       "Short lead. " + kProse},
      {"long lead stands alone", heading + paragraph(long_lead) + paragraph(kProse), long_lead},
      {"no prose in the section gives nothing even with prose after it",
       heading + paragraph("WATCH NOW") + "<h2>Details</h2>" + paragraph(kProse) +
           paragraph(kProse),
       ""},
      {"too few letters give nothing", heading + paragraph("Only a short lead."), ""},
      {"cut at 1500 bytes", heading + paragraph(ascii_body + "e more words."), ascii_body + "e"},
      {"cut moves back before a split character",
       heading + paragraph(ascii_body + "\u00e9 more words."), ascii_body},
      {"section without paragraphs is split at block tags and blank lines",
       "<h3>Executive Summary</h3><div>" + kProse +
           "\nsplit over a line.</div>"
           "<div>Prisma Cloud stops this.</div><li>Subscribe today</li><br>" +
           kProse + "<h3>Next</h3>",
       kProse + " split over a line. " + kProse},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_main_text(c.html), c.expected) << c.name;
}

// Twelve words pass where eleven fail. Short sentences pass when at least a quarter of their
// letters are lowercase: "AAAb." has 1 of 4 and passes, "AAAAb." has 1 of 5 and fails. Non-ASCII
// letters such as é count.
TEST(MainTextHelpers, ProseTest) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"one two three four five six seven eight nine ten eleven twelve", true},
      {"one two three four five six seven eight nine ten eleven", false},
      {"Hi.", true},
      {"ABC.", false},
      {"123.", false},
      {"AAAb.", true},  // a quarter of the letters are lowercase
      {"AAAAb.", false},
      {"\u00c9t\u00e9.", true},
  };
  for (const auto& [text, prose] : cases) EXPECT_EQ(is_prose_paragraph(text), prose) << text;
}

// Runs of ASCII whitespace, including vertical tab, form feed and carriage return, and no-break
// spaces collapse to one space with the ends trimmed. keep_content_line trims, and drops blank
// lines and lines matching either pattern.
TEST(MainTextHelpers, LineNormalisingAndFiltering) {
  EXPECT_EQ(normalize_section_line(" \t a \x0B\f b\r "), "a b");
  EXPECT_EQ(normalize_section_line("\u00a0a  b\u00a0"), "a b");
  const Regex noise{R"((?i)\b(video|subscribe)\b)"};
  const Regex products{R"((?i)\b(prisma)\b)"};
  EXPECT_EQ(keep_content_line("  kept line ", noise, products), "kept line");
  EXPECT_EQ(keep_content_line(" \n ", noise, products), std::nullopt);
  EXPECT_EQ(keep_content_line("Please SUBSCRIBE", noise, products), std::nullopt);
  EXPECT_EQ(keep_content_line("Prisma Cloud", noise, products), std::nullopt);
}

}  // namespace
}  // namespace zelvo::ingest

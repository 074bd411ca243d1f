/*
 * Tests extract_key_section, which finds an 'Executive Summary' heading, or else a takeaway
 * heading, standing as its own block. It returns the paragraphs that follow up to a sentence-mark
 * limit, a stop block or 1200 bytes, and nullopt when there is no such heading. Also tests the
 * line, paragraph, blank and block-tag helpers.
 */
#include "summarize/key_section.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "summarize/cleaner_text.hpp"

namespace zelvo {
namespace {

struct Case {
  std::string name;
  std::string html;
  std::optional<std::string> expected;
};

std::string paragraph(std::string_view text) { return "<p>" + std::string(text) + "</p>"; }

std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

TEST(ExtractKeySection, Cases) {
  const std::string heading = "<h2>Executive Summary</h2>";
  // 239 copies of 'abcd ' are 1195 bytes, and 'abcd' makes 1199, so the two-byte é after it would
  // end at byte 1201 and is dropped with the rest.
  const std::string body_1199 = repeated("abcd ", 239) + "abcd";  // 1199 bytes
  // In the three-marks case the mark count runs 1, then 3, then 5 after 'Three? Three!', the first
  // paragraph to pass three, so 'Four.' is left out.
  const std::vector<Case> cases = {
      {"no heading", "<p>Some text. More text.</p>", std::nullopt},
      {"empty page", "", std::nullopt},
      {"executive summary wins over an earlier takeaway",
       "<h2>The takeaway</h2><p>Takeaway text.</p>" + heading + paragraph("Summary text."),
       "Summary text."},
      {"takeaway when there is no executive summary",
       "<h3>The  Takeaway</h3>" + paragraph("Patch now."), "Patch now."},
      {"stops after the paragraph that passes three sentence marks",
       heading + paragraph("One.") + paragraph("Two. Two.") + paragraph("Three? Three!") +
           paragraph("Four."),
       "One. Two. Two. Three? Three!"},
      {"a heading sharing its paragraph with text is no heading",
       paragraph("Executive Summary: the actor is back.") + paragraph("More."), std::nullopt},
      {"heading words on two lines of one paragraph",
       "<div>Executive\nSummary</div>" + paragraph("Text."), "Text."},
      {"no-break spaces count as spaces", "<h2>Executive\u00a0Summary</h2><p>A\u00a0b.</p>",
       "A b."},
      {"additional resources right after the heading", heading + paragraph("ADDITIONAL Resources"),
       std::nullopt},
      {"about box ends the section",
       heading + paragraph("Text") + paragraph("About Unit 42 team") + paragraph("Never."), "Text"},
      {"tags and a word ends the section",
       heading + paragraph("Text") + paragraph("Tags malware loader"), "Text"},
      {"tags alone ends the section", heading + paragraph("Text") + paragraph("TAGS"), "Text"},
      {"tags with a colon is taken", heading + paragraph("Text") + paragraph("Tags: loader"),
       "Text Tags: loader"},
      {"upper-case block tags do not split paragraphs", heading + "<P>First</P><P>second.</P>",
       "First second."},
      {"script and style elements vanish",
       heading + "<p>Kept\n<script type=\"x\">\nvar a = 1;\n</script>\n<style>\np {}\n</style>"
                 "text.</p>",
       "Kept text."},
      {"cut at 1200 bytes on a character boundary",
       heading + paragraph(body_1199 + "\u00e9 " + repeated("more ", 60)), body_1199},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_key_section(c.html), c.expected) << c.name;
}

TEST(CleanerText, LinesAndParagraphs) {
  // A CRLF pair is one break, and a final newline makes no empty last line.
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(split_lines("").empty());
  // A run of empty lines is one break, and a paragraph's lines join with single spaces.
  EXPECT_EQ(group_paragraphs({"", "a", "b", "", "", "c"}), (std::vector<std::string>{"a b", "c"}));
  // Em spaces, no-break spaces, tabs and carriage returns collapse to one space or are trimmed;
  // vertical tabs are kept as they are.
  EXPECT_EQ(normalize_line("\u2003 a \t\r b \u00a0"), "a b");
  EXPECT_EQ(normalize_line("a\x0B\x0B b"), "a\x0B\x0B b");
  // Lower-case p, /p and br tags, with or without a slash, each become two newlines, while an
  // upper-case P stays as text.
  EXPECT_EQ(break_block_tags("<P>a<p>b</p><br />c<br>"), "<P>a\n\nb\n\n\n\nc\n\n");
}

}  // namespace
}  // namespace zelvo

/*
 * Extracts the section under an executive-summary or takeaway heading from a page's HTML: the
 * markup is turned into text and paragraphs, the heading found, and the paragraphs after it joined
 * until a stop paragraph or more than three sentence marks, then cut to 1200 bytes.
 */
#include "summarize/key_section.hpp"

#include <algorithm>
#include <array>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "summarize/cleaner_text.hpp"
#include "summarize/page_markup.hpp"

namespace zelvo {
namespace {

constexpr std::size_t kMaxSectionBytes = 1200;
constexpr std::size_t kMaxSentenceMarks = 3;

// Paragraphs that open the page parts after the section: further reading,
// the research team's "about" box and the tag list.
constexpr std::array<std::string_view, 4> kStopPrefixes = {"additional resources", "about unit 42",
                                                           "about unit42", "tags "};

// The index of the first paragraph that is the Executive Summary heading,
// else of the first that is The takeaway heading.
std::optional<std::size_t> heading_index(const std::vector<std::string>& paragraphs) {
  static const Regex kFirstHeading{R"((?i)^\s*executive\s+summary\s*$)"};
  static const Regex kSecondHeading{R"((?i)^\s*the\s+takeaway\s*$)"};
  // The first heading is searched through every paragraph before the second is tried, so an
  // Executive Summary wins even when The takeaway comes earlier; the anchors require the paragraph
  // to be the heading alone.
  for (const Regex* heading : {&kFirstHeading, &kSecondHeading}) {
    const auto found = std::find_if(paragraphs.begin(), paragraphs.end(),
                                    [&](const std::string& p) { return heading->is_match(p); });
    if (found != paragraphs.end()) return static_cast<std::size_t>(found - paragraphs.begin());
  }
  return std::nullopt;
}

bool is_stop_paragraph(std::string_view paragraph) {
  const std::string lower = text::to_lower(paragraph);
  // "tags" alone, or followed by a space, stops the section, but "tagsfoo" does not.
  return lower == "tags" || std::any_of(kStopPrefixes.begin(), kStopPrefixes.end(),
                                        [&](std::string_view p) { return lower.starts_with(p); });
}

std::size_t sentence_marks(std::string_view paragraph) {
  // Counts every '.', '!' and '?', so "v1.2 is out." has two marks.
  return static_cast<std::size_t>(std::count_if(
      paragraph.begin(), paragraph.end(), [](char c) { return c == '.' || c == '!' || c == '?'; }));
}

}  // namespace

std::optional<std::string> extract_key_section(std::string_view html) {
  const auto paragraphs = line_paragraphs(
      summarize::page_markup_text(text::to_valid_utf8(html), summarize::CommentBlocks::Keep));
  const auto heading = heading_index(paragraphs);
  if (!heading) return std::nullopt;
  std::string section;
  std::size_t marks = 0;
  for (std::size_t i = *heading + 1; i < paragraphs.size(); ++i) {
    if (is_stop_paragraph(paragraphs[i])) break;
    if (!section.empty()) section += ' ';
    section += paragraphs[i];
    marks += sentence_marks(paragraphs[i]);
    // The paragraph that crosses the limit is kept whole: marks of 2 then 3 stop after the second
    // at 5.
    if (marks > kMaxSentenceMarks) break;
  }
  // Nothing came between the heading and a stop paragraph or the end.
  if (section.empty()) return std::nullopt;
  return std::string(text::cut_to_bytes(section, kMaxSectionBytes));
}

}  // namespace zelvo

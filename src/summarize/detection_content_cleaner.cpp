/*
 * Picks the first paragraph of a stored page that reads as prose: no-break spaces become spaces,
 * the text is split into paragraphs of trimmed lines, and qualifies rejects each that is short,
 * holds code markers, consent or marketing words, or looks like code, until one passes; that one,
 * else the whole trimmed text, is cut to kMaxBytes.
 */
#include "summarize/detection_content_cleaner.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "summarize/cleaner_text.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

constexpr std::size_t kMaxBytes = 2000;
constexpr std::size_t kMinWords = 20;
constexpr std::size_t kMaxSemicolons = 5;
constexpr std::size_t kMaxBraces = 3;
constexpr std::size_t kMaxQuoteColons = 3;

// Styling, template and structured-data code of the site's pages.
constexpr std::array<std::string_view, 4> kCodeMarkers = {
    R"(img:is([sizes="auto")",
    "contain-intrinsic-size",
    settings::kDetectionContentTemplateUrl,
    settings::kDetectionContentStructuredData,
};

const Regex& marketing() {
  // Compiled once on first use; the configured names go through Regex::escape so their characters
  // match literally, and the \b bounds keep every phrase to whole words in any letter case.
  static const Regex pattern{
      "(?i)\\b(" + Regex::escape(settings::kDetectionContentMarketplace) +
      "|fortify siem posture|accelerate mdr services|hyperscale siem migration|" +
      Regex::escape(settings::kDetectionContentProduct) +
      "|professional services overview|mitre att&ck audit|custom content engineering|" +
      Regex::escape(settings::kDetectionContentWhyVendor) + ")\\b"};
  return pattern;
}

std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  // Counts non-overlapping matches, resuming past each one.
  for (auto at = text.find(needle); at != text.npos; at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

bool reads_as_code(std::string_view paragraph) {
  const auto braces = std::count_if(paragraph.begin(), paragraph.end(),
                                    [](char c) { return c == '{' || c == '}'; });
  // Six semicolons, four braces or four '"' + ':' pairs are enough to mark a paragraph as code.
  return occurrences(paragraph, ";") > kMaxSemicolons ||
         static_cast<std::size_t>(braces) > kMaxBraces ||
         occurrences(paragraph, "\":") > kMaxQuoteColons;
}

bool qualifies(std::string_view paragraph) {
  if (text::word_count(paragraph) < kMinWords) return false;
  if (contains_any(paragraph, kCodeMarkers)) return false;
  if (mentions_consent(paragraph) || marketing().find(paragraph)) return false;
  if (reads_as_code(paragraph)) return false;
  // Needs a '.' followed by a space, so a paragraph whose only full stop closes it fails.
  return paragraph.find(". ") != paragraph.npos;
}

// Consecutive non-empty trimmed lines joined with single spaces; blanks
// inside a line stay.
std::vector<std::string> trimmed_line_paragraphs(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string_view line : split_lines(text)) lines.emplace_back(text::trim(line));
  return group_paragraphs(lines);
}

}  // namespace

std::string clean_detection_content_page(std::string_view text) {
  // U+00A0 is the two bytes C2 A0 in UTF-8; only that exact sequence is replaced.
  const std::string full = replace_literal(text, "\u00A0", " ");
  for (const std::string& paragraph : trimmed_line_paragraphs(full)) {
    if (qualifies(paragraph)) return std::string(text::cut_to_bytes(paragraph, kMaxBytes));
  }
  return std::string(text::cut_to_bytes(text::trim(full), kMaxBytes));
}

}  // namespace zelvo::summarize

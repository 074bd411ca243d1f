/*
 * Extracts a few paragraphs from a research-blog post's HTML: turns the page into paragraphs,
 * filters them, then looks for a start paragraph past the first 35 %. Each regex is built once on
 * first use and shared by every later call.
 */
#include "summarize/research_blog_cleaner.hpp"

#include <cmath>
#include <vector>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "summarize/cleaner_text.hpp"
#include "summarize/page_markup.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

constexpr float kSkippedShare = 0.35f;
constexpr std::size_t kMaxHeadingBytes = 64;
constexpr std::size_t kMinStartWords = 10;
constexpr std::size_t kFallbackParagraphs = 3;

const Regex& sign_up() {
  static const Regex pattern{R"((?i)\b(subscribe|register|captcha|your email)\b)"};
  return pattern;
}

const Regex& leading_label() {
  // With (?i), [A-Z] also accepts a lower-case letter, so "note: ..." counts as a label too.
  static const Regex pattern{R"((?i)^[A-Z][A-Za-z0-9 /()'-]{1,40}:\s+)"};
  return pattern;
}

const Regex& heading() {
  static const Regex pattern{R"((?i)^\s{0,3}[A-Z][A-Za-z0-9 ,/()'\-]{1,60}\s*$)"};
  return pattern;
}

const Regex& topic() {
  static const Regex pattern{
      "(?i)\\b(windows|graphics|gdi|rce|code execution|memory|exposure|cve|vulnerab|exploit|heap|"
      "overflow|out-of-bounds|" +
      Regex::escape(settings::kResearchBlogTeamName) + "|technical details)\\b"};
  return pattern;
}

bool is_dropped(std::string_view paragraph) {
  if (mentions_consent(paragraph) || sign_up().find(paragraph)) return true;
  if (leading_label().is_match(paragraph)) return true;
  // A heading-shaped paragraph longer than 64 bytes is kept.
  return paragraph.size() <= kMaxHeadingBytes && heading().is_match(paragraph);
}

bool starts_extract(std::string_view paragraph) {
  return topic().find(paragraph) && text::word_count(paragraph) >= kMinStartWords;
}

// The paragraphs at n/2, n/2 + 1 and n/2 + 2, as far as they exist.
std::string middle_paragraphs(const std::vector<std::string>& paragraphs) {
  std::string out;
  // Example: 7 paragraphs give indexes 3, 4 and 5; a single paragraph gives just index 0.
  const std::size_t first = paragraphs.size() / 2;
  const std::size_t end = std::min(paragraphs.size(), first + kFallbackParagraphs);
  for (std::size_t i = first; i < end; ++i) {
    if (i > first) out += "\n\n";
    out += paragraphs[i];
  }
  return out;
}

// How many paragraphs the start search passes over: the count times 0.35 in
// single precision (10 paragraphs give 3.5f, not 3.4999...), rounded half
// away from zero.
std::size_t skip_count(std::size_t paragraphs) {
  // Example: 7 paragraphs give 2.45f, rounded to 2; 10 give 3.5f, rounded to 4.
  const float scaled = static_cast<float>(paragraphs) * kSkippedShare;
  return static_cast<std::size_t>(std::lround(scaled));
}

}  // namespace

std::string clean_research_blog_html(std::string_view html) {
  const std::vector<std::string> paragraphs =
      kept_paragraphs(line_paragraphs(page_markup_text(html, CommentBlocks::Remove)), &is_dropped);
  if (paragraphs.empty()) return {};
  // For n ≥ 1, round(0.35 n) stays below n, so at least the last paragraph is always tested.
  for (std::size_t i = skip_count(paragraphs.size()); i < paragraphs.size(); ++i) {
    if (starts_extract(paragraphs[i])) return join_report_paragraphs(paragraphs, i);
  }
  return middle_paragraphs(paragraphs);
}

}  // namespace zelvo::summarize

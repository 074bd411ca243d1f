#include "summarize/news_blog_cleaner.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "summarize/cleaner_text.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

constexpr std::size_t kMinPreferredWords = 20;

// Paragraphs naming page code are never preferred.
constexpr std::array<std::string_view, 7> kParagraphNoiseWords = {
    "window.", "googletagmanager", "datalayer", "boomerang", "gtm-", "boomr", "<iframe",
};

// The line-noise patterns, all case-insensitive, tested in one pass as one
// alternation: a line is noise when any of them matches anywhere in it.
const Regex& noise_line() {
  static const Regex pattern{
      R"((?i)(?:window\.addEventListener|CustomEvent\(|googletagmanager\.com|\bGTM-[A-Z0-9]+|)"
      R"(BOOMR|go-mpulse\.net|dataLayer|<iframe|\.cls-1\{fill:|)" +
      Regex::escape(settings::kVendorNewsTagline) + "|" +
      Regex::escape(settings::kVendorNewsSiteName) + "|" +
      Regex::escape(settings::kVendorNewsResearchMenu) +
      "|English Español Deutsch Português Français)"};
  return pattern;
}

const Regex& symbol_only_line() {
  static const Regex pattern{R"(^[\s\W_]{0,40}$)"};
  return pattern;
}

bool is_noise_line(std::string_view line) {
  return noise_line().find(line) || symbol_only_line().is_match(line);
}

bool names_page_code(std::string_view paragraph) {
  const std::string lower = text::to_lower(paragraph);
  return contains_any(lower, kParagraphNoiseWords);
}

// The long code-free paragraph with the most letters (the first of equals).
const std::string* best_prose_paragraph(const std::vector<std::string>& paragraphs) {
  const std::string* best = nullptr;
  std::size_t best_count = 0;
  for (const std::string& paragraph : paragraphs) {
    if (names_page_code(paragraph) || text::word_count(paragraph) < kMinPreferredWords) continue;
    const std::size_t count = count_alpha_chars(paragraph);
    if (count > best_count) {
      best = &paragraph;
      best_count = count;
    }
  }
  return best;
}

}  // namespace

std::string strip_tag_manager_noise(std::string_view text) {
  const std::string full = replace_literal(text, "\u00A0", " ");
  const std::vector<std::string> paragraphs =
      line_paragraphs(full, &is_noise_line, DroppedLine::Vanishes);
  // Without paragraphs: the whole text, blank runs collapsed, noise included.
  if (paragraphs.empty()) return normalize_line(full);
  if (const std::string* best = best_prose_paragraph(paragraphs)) return *best;
  return most_alphabetic_paragraph(paragraphs);
}

}  // namespace zelvo::summarize

#include "summarize/lab_blog_cleaner.hpp"

#include <vector>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "summarize/cleaner_text.hpp"

namespace zelvo::summarize {
namespace {

// Short heading lines: at most this many words and under this many bytes.
constexpr std::size_t kMaxHeadingWords = 3;
constexpr std::size_t kMaxHeadingBytes = 29;

// The word boundary applies to the phrases that end in a letter: after a
// colon it would ask for a letter right after it, and "Tags: apt" would stay.
const Regex& furniture_line() {
  static const Regex pattern{
      R"((?i)^\s*(?:(?:posted on|thanks|share on|subscribe)\b|categories:|tags:|author:))"};
  return pattern;
}

const Regex& short_heading_line() {
  static const Regex pattern{R"((?i)^[A-Z][A-Za-z0-9 ./'()-]{1,25}$)"};
  return pattern;
}

const Regex& dated_paragraph() {
  static const Regex pattern{
      R"((?i)^\s*(on\s+)?(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\.?\s+\d{1,2},?\s+\d{4})"};
  return pattern;
}

const Regex& leading_date() {
  static const Regex pattern{
      R"((?i)^\s*\d{1,2}\s+(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\w*\s+\d{4}\s*(minute read\s*)?)"};
  return pattern;
}

bool is_dropped_line(std::string_view line) {
  if (furniture_line().is_match(line)) return true;
  return text::word_count(line) <= kMaxHeadingWords && line.size() <= kMaxHeadingBytes &&
         short_heading_line().is_match(line);
}

// The first paragraph opening with a date, else the last of those with the
// most alphabetic characters.
const std::string& chosen_paragraph(const std::vector<std::string>& paragraphs) {
  for (const std::string& paragraph : paragraphs) {
    if (dated_paragraph().is_match(paragraph)) return paragraph;
  }
  return most_alphabetic_paragraph(paragraphs);
}

}  // namespace

std::string clean_lab_blog_text(std::string_view text) {
  const std::string full = replace_literal(text, "\u00A0", " ");
  const std::vector<std::string> paragraphs =
      line_paragraphs(full, &is_dropped_line, DroppedLine::Vanishes);
  // Without paragraphs: the whole text, blank runs collapsed, dropped lines
  // included.
  if (paragraphs.empty()) return normalize_line(full);
  std::string chosen = chosen_paragraph(paragraphs);
  if (const auto date = leading_date().find(chosen); date && date->start() == 0) {
    chosen.erase(0, date->end());
  }
  return std::string(text::trim(chosen));
}

}  // namespace zelvo::summarize

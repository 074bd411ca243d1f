/*
 * Extracts report prose from a security vendor's page. The markup becomes text with comments
 * removed, and lines holding analytics or page-script markers are filtered while lines are grouped
 * into paragraphs. Paragraphs that look like labels, headings, script, tables or year-and-report
 * furniture are then dropped. The first remaining paragraph that reads as report prose sets the
 * start, and join_report_paragraphs builds the extract from there. Every regex is a function-local
 * static, compiled on first use and shared by later calls.
 */
#include "summarize/vendor_report_cleaner.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "summarize/cleaner_text.hpp"
#include "summarize/page_markup.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

// A paragraph needs at least this many words before it can start the extract.
constexpr std::size_t kMinStartWords = 12;

// Analytics, page-targeting and table-style code. The first marker is
// searched as written, the others in the lower-cased line.
constexpr std::string_view kCaseSensitiveJunkMarker = "NREUM";
// Each marker is tested as a substring of the lower-cased line, so every entry must be lower case,
// including the design path taken from settings.
constexpr std::array<std::string_view, 14> kJunkMarkers = {
    "nr-data.net",
    "bam.nr-data",
    "newrelic",
    "window.",
    "function(",
    "function (",
    "function loadadbtgt",
    "document.createelement('script'",
    "document.createelement(\"script\"",
    settings::kSecurityVendorDesignPath,
    "table.details-tbl",
    "table.",
    "tr th {",
    "tr td {",
};

// Matched anywhere in a paragraph, without regard to case. A single hit drops the whole paragraph,
// so prose that uses a word such as "posted" or "subscribe" goes too.
const Regex& list_label() {
  static const Regex pattern{
      R"((?i)\b(affected platforms|impact(ed)? users|impact:|severity level|severity:|summary:|)"
      R"(author:|posted|figure\b|victim industries|table of contents|read more|subscribe|share\b|)"
      R"(copyright|global threat landscape report|download now)\b)"};
  return pattern;
}

const Regex& script_word() {
  static const Regex pattern{
      R"((?i)(window\.|function\s*\(|newrelic|google|gtag|bam\.nr-data|licen[cs]e|nr-loader))"};
  return pattern;
}

const Regex& leading_label() {
  // A short label of up to 31 characters, then a colon and white space, at the start, as in
  // "Threat Type: ". Because of (?i), [A-Z] also accepts a lower-case first letter.
  static const Regex pattern{R"((?i)^[A-Z][A-Za-z0-9 /()'-]{1,30}:\s+)"};
  return pattern;
}

const Regex& heading() {
  // The character class holds no '.', so a paragraph with a sentence period never reads as a
  // heading. A heading may be indented by up to three spaces and be up to 81 characters long.
  static const Regex pattern{R"((?i)^\s{0,3}[A-Z][A-Za-z0-9 ,/()'\-\|]{1,80}\s*$)"};
  return pattern;
}

// The two halves of the year-and-report test, "a year, later the word
// report" or "the word report, later a year" on one line, matched piece by
// piece so that a paragraph full of years costs one pass.
const Regex& report_year() {
  static const Regex pattern{R"((?i)\b20\d{2}\b)"};
  return pattern;
}

const Regex& report_word() {
  static const Regex pattern{R"((?i)\breport\b)"};
  return pattern;
}

const Regex& threat_word() {
  static const Regex pattern{
      "(?i)\\b(threat|attack|campaign|malware|botnet|iot|device|actor|adversar|exploit|vulnerab|" +
      Regex::escape(settings::kSecurityVendorResearchWord) + "|" +
      Regex::escape(settings::kSecurityVendorCompanyWord) +
      "|observed|identified|infection|spread|propagat|registry|forensic|autologger|startup|boot|"
      "persistence|dll|logging|wmi|event|timeline)\\b"};
  return pattern;
}

// Whether `first` matches somewhere in a line of `paragraph` and `second`
// after it on the same line.
bool matches_in_order(std::string_view paragraph, const Regex& first, const Regex& second) {
  // Each pass finds the next `first` match and accepts only when `second` ends before the newline
  // that ends that line; otherwise the search resumes at that newline. For "2023\nreport", the
  // year ends at 4 and line_end is 4, but "report" ends at 11, so the pair is refused.
  for (std::size_t from = 0; from < paragraph.size();) {
    const auto lead = first.find(paragraph, from);
    if (!lead) return false;
    const std::size_t line_end = std::min(paragraph.find('\n', lead->end()), paragraph.size());
    const auto trail = second.find(paragraph, lead->end());
    if (trail && trail->end() <= line_end) return true;
    from = line_end;
  }
  return false;
}

// Either order counts on one line, as in "2023 report" or "report for 2023".
bool names_year_report(std::string_view paragraph) {
  return matches_in_order(paragraph, report_year(), report_word()) ||
         matches_in_order(paragraph, report_word(), report_year());
}

bool is_junk_line(std::string_view line) {
  // Checked on the text as written, because the lower-case list below would not hold this
  // upper-case marker.
  if (line.find(kCaseSensitiveJunkMarker) != line.npos) return true;
  const std::string lower = text::to_lower(line);
  return contains_any(lower, kJunkMarkers);
}

// Any single test drops the paragraph. The last test catches table-like rows such as "Q1 | 2023":
// a pipe and "20" anywhere in the paragraph.
bool is_dropped(std::string_view paragraph) {
  if (list_label().find(paragraph) || script_word().find(paragraph)) return true;
  if (leading_label().is_match(paragraph) || names_year_report(paragraph)) return true;
  if (heading().is_match(paragraph)) return true;
  if (text::to_lower(paragraph).find("threat landscape report") != std::string::npos) return true;
  return paragraph.find('|') != paragraph.npos && paragraph.find("20") != paragraph.npos;
}

// Because of && short-circuiting, the '.' and threat-word tests run only for paragraphs of 12
// words or more.
bool starts_report(std::string_view paragraph) {
  return text::word_count(paragraph) >= kMinStartWords && paragraph.find('.') != paragraph.npos &&
         threat_word().find(paragraph).has_value();
}

}  // namespace

std::string clean_vendor_report_html(std::string_view html) {
  // is_junk_line filters lines while paragraphs are formed, and is_dropped filters whole
  // paragraphs afterwards.
  const std::vector<std::string> paragraphs = kept_paragraphs(
      line_paragraphs(page_markup_text(html, CommentBlocks::Remove), &is_junk_line), &is_dropped);
  if (paragraphs.empty()) return {};
  const auto start = std::find_if(paragraphs.begin(), paragraphs.end(),
                                  [](const std::string& p) { return starts_report(p); });
  // When no paragraph reads as report prose, the extract starts at the first kept paragraph
  // instead of coming out empty.
  const std::size_t first = start == paragraphs.end() ? 0 : std::size_t(start - paragraphs.begin());
  return join_report_paragraphs(paragraphs, first);
}

}  // namespace zelvo::summarize

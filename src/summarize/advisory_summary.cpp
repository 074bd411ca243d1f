/*
 * Cuts an advisory page's stored text down to its lead: body_paragraphs keeps the lines between
 * the release line and the closing furniture and groups them with ParagraphBuilder, then
 * summarize_advisory_page joins whole paragraphs until they hold more than three sentence ends and
 * cuts after the sixth, both limits counted by is_sentence_end.
 */
#include "summarize/advisory_summary.hpp"

#include <array>
#include <vector>

#include "common/text/text.hpp"
#include "summarize/cleaner_text.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

// Matched as substrings of lower-cased lines, so a marker may sit anywhere in its line.
constexpr std::array<std::string_view, 3> kReleaseMarkers = {"released", "release date",
                                                             "related topics"};
constexpr std::string_view kSkipPrefix = "read guidance";
constexpr std::array<std::string_view, 2> kLeadLineWords = {"today", "washington"};
// Paragraphs are taken until their sentence ends number more than this.
constexpr std::size_t kLeadSentenceEnds = 3;
// The summary ends with this sentence end.
constexpr std::size_t kMaxSentenceEnds = 6;

// The agency's closing furniture, by the lower-cased line.
bool is_stop_line(std::string_view lower) {
  // Built on every call; `lower` must already be lower-cased, since every test compares against
  // lower-case text, and any line merely containing "notification" ends the body too.
  const std::string about = "about " + std::string(settings::kGovernmentAgencyShortName);
  return lower.starts_with("key recommendations") || lower.starts_with(about) ||
         lower.starts_with("### " + about) || lower.find("privacy & use") != lower.npos ||
         lower.find("notification") != lower.npos || lower == "tags";
}

bool has_sentence_mark(std::string_view line) { return line.find_first_of(".!?") != line.npos; }

// Whether the character at `at` ends a sentence.
bool is_sentence_end(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '!' || c == '?') return true;
  if (c != '.') return false;
  const bool followed_by_break =
      at + 1 == text.size() || text[at + 1] == ' ' || text[at + 1] == '\n';
  // In "the U.S. said" the first '.' is followed by 'S' and the second follows "U.S", so neither
  // counts; the at >= 3 test keeps the substr from reaching before the text.
  return followed_by_break && !(at >= 3 && text.substr(at - 3, 3) == "U.S");
}

std::size_t sentence_ends(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) count += is_sentence_end(text, at) ? 1 : 0;
  return count;
}

// `text` up to and including its sixth sentence end.
std::string_view up_to_sixth_sentence(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The count only grows on a sentence end, so it equals six exactly at the sixth; with fewer,
    // the whole text comes back uncut.
    if (is_sentence_end(text, at) && ++count == kMaxSentenceEnds) return text.substr(0, at + 1);
  }
  return text;
}

// The index of the line after the first release line, else 1.
std::size_t body_start(const std::vector<std::string>& lower_lines) {
  for (std::size_t i = 0; i < lower_lines.size(); ++i) {
    if (contains_any(lower_lines[i], kReleaseMarkers)) return i + 1;
  }
  return 1;
}

class ParagraphBuilder {
 public:
  void end_paragraph() {
    const std::string_view trimmed = text::trim(buffer_);
    if (!trimmed.empty()) paragraphs_.emplace_back(trimmed);
    buffer_.clear();
  }
  void append(std::string_view line) {
    if (!buffer_.empty()) buffer_ += ' ';
    buffer_.append(line);
  }
  std::vector<std::string> finish() {
    end_paragraph();
    return std::move(paragraphs_);
  }

 private:
  std::string buffer_;
  std::vector<std::string> paragraphs_;
};

std::vector<std::string> body_paragraphs(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::vector<std::string> lower_lines;
  lower_lines.reserve(lines.size());
  for (const std::string_view line : lines) lower_lines.push_back(text::to_lower(line));

  ParagraphBuilder builder;
  bool in_body = false;
  for (std::size_t i = body_start(lower_lines); i < lines.size(); ++i) {
    const std::string_view lower = lower_lines[i];
    if (is_stop_line(lower)) break;
    if (lower.starts_with(kSkipPrefix)) continue;
    // Until the first kept line, lines with no '.', '!' or '?' and no lead word are dropped, blank
    // ones included, so headings and empty lines above the body neither enter nor split a
    // paragraph.
    if (!in_body && !has_sentence_mark(lines[i]) && !contains_any(lower, kLeadLineWords)) continue;
    if (lines[i].empty()) {
      builder.end_paragraph();
    } else {
      builder.append(lines[i]);
      in_body = true;
    }
  }
  return builder.finish();
}

}  // namespace

std::string summarize_advisory_page(std::string_view text) {
  std::string summary;
  std::size_t ends = 0;
  for (const std::string& paragraph : body_paragraphs(text)) {
    if (!summary.empty()) summary += ' ';
    summary += paragraph;
    ends += sentence_ends(paragraph);
    // Whole paragraphs are taken: with 2, 2 and 5 ends the loop stops after the second at 4, while
    // a first paragraph of 8 ends stops at once and is cut at the sixth below.
    if (ends > kLeadSentenceEnds) break;
  }
  if (text::trim(summary).empty()) return std::string(text::trim(text));
  return std::string(text::trim(up_to_sixth_sentence(summary)));
}

}  // namespace zelvo::summarize

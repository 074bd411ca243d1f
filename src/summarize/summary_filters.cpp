/*
 * Implements the summary text steps with regexes that are built once on first use in
 * function-local statics, plus byte scans over UTF-8. The explicit-summary search normalizes line
 * breaks, finds the first heading line, skips separators and copies one section. The line filter
 * judges each trimmed line on its own. Title, byline and date are removed in that order, each from
 * the front of what the previous step left.
 */
#include "summarize/summary_filters.hpp"

#include <algorithm>
#include <array>

#include "common/regex/regex.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "summarize/cleaner_text.hpp"

namespace zelvo::summarize {
namespace {

// Heading words of an explicit summary, tried in this order.
constexpr std::array<std::string_view, 9> kHeadingWords = {
    "executive summary", "summary",    "overview",    "highlights", "key findings",
    "key takeaways",     "key points", "at a glance", "in brief",
};

// Shared by the copy loop and the final cut. The copy can pass this limit by at most one
// character, which the cut then removes.
constexpr std::size_t kMaxExplicitBytes = 1000;
// A section without a '.' (one that ran to the text's end or was stopped by the byte limit) must
// reach this many bytes.
constexpr std::size_t kMinUndottedExplicitBytes = 30;
constexpr std::size_t kMinExplicitWords = 5;

// A title is first compared on this many bytes, ASCII letters without case.
constexpr std::size_t kTitlePrefixBytes = 200;

// A share word drops a line of at most 39 bytes; any line under 6 bytes goes.
constexpr std::size_t kMaxShareLineBytes = 39;
constexpr std::size_t kMinLineBytes = 6;

const Regex& byline_line() {
  // The whole line must be "by" and a name of word characters, hyphens, dots, apostrophes and
  // spaces. "By the way, ..." fails because of its comma.
  static const Regex pattern{R"((?i)^\s*by\s+[A-Za-z][\w\-\.' ]{0,80}\s*$)"};
  return pattern;
}

// Matches whole words anywhere in the line. is_dropped_line applies it only to short lines, so a
// long sentence mentioning email is kept.
const Regex& share_line() {
  static const Regex pattern{
      R"((?i)\b(flipboard|reddit|whatsapp|email|share|twitter|facebook|linkedin)\b)"};
  return pattern;
}

const Regex& punctuation_line() {
  // Matches up to 40 characters that are white space, non-word or '_'. A line holding any letter
  // or digit, "2024" for instance, never matches.
  static const Regex pattern{R"(^[\s\W_]{0,40}$)"};
  return pattern;
}

const Regex& leading_byline() {
  // Because of (?i), [A-Z] also accepts lower case. The name class takes spaces, commas and dots,
  // so the match extends greedily for up to 81 characters after "by ", then takes an optional dash
  // or bar.
  static const Regex pattern{
      "(?is)^\\s*(?:written\\s+by|by)\\s+"
      "[A-Z][\\w .,'\u2019\\-]{2,80}\\s*(?:[-\u2013\u2014|]\\s*)?"};
  return pattern;
}

const Regex& leading_date() {
  // Matches a numeric date such as "12/05/2024" or "1-2-24", with an optional leading dash, an
  // optional "– in Category" and an optional "– download" or "– read more" tail. Each part absorbs
  // the white space after it.
  static const Regex pattern{
      "(?is)^\\s*[-\u2013\u2014]?\\s*\\d{1,2}[/-]\\d{1,2}[/-]\\d{2,4}\\s*"
      "(?:[-\u2013\u2014]\\s*in\\s+[A-Za-z0-9 &/]+)?\\s*"
      "(?:[-\u2013\u2014]\\s*(download|read more))?\\s*"};
  return pattern;
}

// Where the text after the heading word of the first heading line starts.
std::optional<std::size_t> after_first_heading(std::string_view text) {
  // Returns a position in the whole text. Since only the start is trimmed, the line ends at
  // line_end. For the raw line "  Summary: x" at bytes 10 to 22, the trimmed line is 10 bytes long
  // and starts at 12, so the result is 12 + 7 = 19.
  for (std::size_t line_start = 0; line_start < text.size();) {
    const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
    const std::string_view line = text::trim_start(text.substr(line_start, line_end - line_start));
    for (const std::string_view heading : kHeadingWords) {
      if (ascii::istarts_with(line, heading)) {
        return line_end - line.size() + heading.size();
      }
    }
    // Steps over the '\n'. With no '\n' left, line_end is the size and the loop ends.
    line_start = line_end + 1;
  }
  return std::nullopt;
}

bool is_heading_separator(char32_t c) {
  return text::is_white_space(c) || c == U':' || c == U'-' || c == U'\u2013' || c == U'\u2014';
}

// The section text: white-space runs as one space, up to and including the
// first '.'. Copying stops once the copy is past the byte limit, since only
// that much can be kept.
std::string copy_section(std::string_view rest) {
  std::string copy;
  bool in_space = false;
  // The size is checked before each character. The '.' is appended before the break, so it stays
  // in the copy.
  for (std::size_t at = 0; at < rest.size() && copy.size() <= kMaxExplicitBytes;) {
    const auto c = text::decode_at(rest, at);
    if (text::is_white_space(c.code_point)) {
      if (!in_space) copy += ' ';
      in_space = true;
    } else {
      copy.append(rest.substr(at, c.length));
      in_space = false;
      if (c.code_point == U'.') break;
    }
    at += c.length;
  }
  return copy;
}

// Bylines are dropped at any length. Share words drop only lines of at most 39 bytes. The
// remaining two tests drop very short lines and punctuation-only lines.
bool is_dropped_line(std::string_view line) {
  if (byline_line().is_match(line)) return true;
  if (line.size() <= kMaxShareLineBytes && share_line().find(line)) return true;
  return line.size() < kMinLineBytes || punctuation_line().is_match(line);
}

// `body` without a leading copy of `title` (both trimmed, title not empty).
std::string_view strip_leading_title(std::string_view body, std::string_view title) {
  // A first check on up to 200 bytes folds ASCII letters only. Both boundary checks make sure
  // substr does not split a character.
  const std::size_t n = std::min(title.size(), kTitlePrefixBytes);
  if (body.size() < n || !text::is_char_boundary(body, n) || !text::is_char_boundary(title, n) ||
      !ascii::iequals(body.substr(0, n), title.substr(0, n))) {
    return body;
  }
  // When the whole title was compared and is ASCII, the prefix test has already decided. A longer
  // or non-ASCII title is instead compared in full after Unicode lower-casing of both texts.
  const bool prefix_decides =
      n == title.size() && std::all_of(title.begin(), title.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!prefix_decides && !text::to_lower(body).starts_with(text::to_lower(title))) return body;
  // Exactly title.size() bytes of body are removed, so the body needs that many bytes and a
  // character boundary there.
  if (title.size() > body.size() || !text::is_char_boundary(body, title.size())) return body;
  return text::trim_start(body.substr(title.size()));
}

// `text` without the match of `pattern` at its start, if there is one.
std::string remove_leading_match(const Regex& pattern, std::string text) {
  // find returns the first match anywhere, so only a match at position 0 is removed.
  const auto match = pattern.find(text);
  if (match && match->start() == 0) text.erase(0, match->end());
  return text;
}

}  // namespace

std::optional<std::string> find_explicit_summary(std::string_view text) {
  // after_first_heading splits on '\n' only and its result indexes this copy, so both must use the
  // same string.
  const std::string normalized = text::unify_line_breaks(text);
  const auto section_start = after_first_heading(normalized);
  if (!section_start) return std::nullopt;

  std::string_view rest = std::string_view(normalized).substr(*section_start);
  // Separators include white space, so "Summary:\n\nThe group ..." starts the section at "The".
  while (!rest.empty()) {
    const auto c = text::decode_at(rest, 0);
    if (!is_heading_separator(c.code_point)) break;
    rest.remove_prefix(c.length);
  }

  std::string copy(text::trim(copy_section(rest)));
  if (copy.empty()) return std::nullopt;
  // A section ending in '.' may be shorter than 30 bytes, but it still needs five words.
  if (!copy.ends_with('.') && copy.size() < kMinUndottedExplicitBytes) return std::nullopt;
  if (copy.size() > kMaxExplicitBytes) {
    copy = std::string(text::trim_end(text::cut_to_bytes(copy, kMaxExplicitBytes)));
  }
  if (text::word_count(copy) < kMinExplicitWords) return std::nullopt;
  return copy;
}

std::string filter_summary_lines(std::string_view text) {
  std::string out;
  // Only an empty line sets this, and only after something was kept, so leading blank lines add
  // nothing. A dropped line does not clear it: "A", blank, dropped line, "B" still gives "A\n\nB".
  bool break_pending = false;
  for (const std::string_view raw_line : split_lines(text)) {
    const std::string_view line = text::trim(raw_line);
    if (line.empty()) {
      break_pending = !out.empty();
      continue;
    }
    if (is_dropped_line(line)) continue;
    if (!out.empty()) out += break_pending ? "\n\n" : "\n";
    out.append(line);
    break_pending = false;
  }
  return out;
}

std::string strip_title_and_byline(std::string_view title, std::string_view text) {
  std::string_view body = text::trim(text);
  const std::string_view trimmed_title = text::trim(title);
  if (!trimmed_title.empty()) body = strip_leading_title(body, trimmed_title);
  // The byline is removed before the date, so a date line that follows a byline is also reached.
  std::string stripped = remove_leading_match(leading_byline(), std::string(body));
  stripped = remove_leading_match(leading_date(), std::move(stripped));
  return std::string(text::trim_start(stripped));
}

std::vector<std::string_view> split_paragraphs(std::string_view text) {
  std::vector<std::string_view> paragraphs;
  // The loop runs while start <= size so that the last piece is read. In a run of three line feeds
  // the split takes the first pair, and the third is trimmed away from the next piece.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find("\n\n", start), text.size());
    const std::string_view paragraph = text::trim(text.substr(start, end - start));
    if (!paragraph.empty()) paragraphs.push_back(paragraph);
    start = end + 2;
  }
  return paragraphs;
}

}  // namespace zelvo::summarize

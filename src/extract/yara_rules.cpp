// The YARA pass of the rule finder.

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "common/regex/regex.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "extract/detection_rules.hpp"
#include "extract/rule_text.hpp"

namespace zelvo::extract {
namespace {

// A header line: the word rule and the name, then a tag list or the opening
// brace, or nothing (the brace on the next line).
const Regex& yara_header_re() {
  static const Regex re(
      R"((?mi)^\s*(?:(?:private|global)\s+)?rule\s+[A-Za-z_]\w*(?:\s*:\s*.*|\s*\{)?\s*$)");
  return re;
}

const Regex& yara_block_end_re() {
  static const Regex re(R"((?m)^\s*}\s*$)");
  return re;
}

// The name of a rule whose header is followed by its opening brace, on the
// same line or the next, with or without a tag list between them.
const Regex& yara_name_re() {
  static const Regex re(R"((?m)^\s*rule\s+([A-Za-z0-9_]+)\s*(?::[^{\n]*)?\s*\{)");
  return re;
}

// A quotation mark and the marks that may close what it opens. Blog engines
// print the straight quotes of code as curly ones, either way round.
struct QuoteMarks {
  std::string_view open;
  std::array<std::string_view, 3> close;
};

constexpr std::array<QuoteMarks, 8> kQuoteMarks = {{
    {"\"", {"\""}},
    {"'", {"'"}},
    {"\u201C", {"\u201D", "\u201C", "\u201F"}},  // left double
    {"\u201D", {"\u201D", "\u201C", "\u201F"}},  // right double
    {"\u201E", {"\u201D", "\u201C", "\u201F"}},  // low double
    {"\u2018", {"\u2019", "\u2018", "\u201B"}},  // left single
    {"\u2019", {"\u2019", "\u2018", "\u201B"}},  // right single
    {"\u00AB", {"\u00BB"}},                      // guillemets
}};

// The quotation mark that opens at the start of `rest`, if any.
const QuoteMarks* opening_quote(std::string_view rest) {
  for (const QuoteMarks& marks : kQuoteMarks) {
    if (rest.starts_with(marks.open)) return &marks;
  }
  return nullptr;
}

// The offset just past the end of the quoted text that opens at `at` with
// `marks`, or of the regular expression (`marks` nothing) opening there. The
// end of the line ends either at the latest; a backslash escapes the next
// character.
std::size_t skip_quoted(std::string_view text, std::size_t at, const QuoteMarks* marks) {
  for (std::size_t pos = at + (marks ? marks->open.size() : 1); pos < text.size(); ++pos) {
    const std::string_view rest = text.substr(pos);
    if (rest.front() == '\\') {
      ++pos;
    } else if (rest.front() == '\n') {
      return pos + 1;
    } else if (!marks && rest.front() == '/') {
      return pos + 1;
    } else if (marks) {
      for (std::string_view close : marks->close) {
        if (!close.empty() && rest.starts_with(close)) return pos + close.size();
      }
    }
  }
  return text.size();
}

// The offset just past the end of the comment, quoted text or regular
// expression that opens at `at`, or `at` itself when none opens there. An
// unclosed block comment runs to the end; quoted text or a regular
// expression ends at the end of its line at the latest.
std::size_t skip_unbraced(std::string_view text, std::size_t at, bool regex_may_open) {
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("//")) return std::min(text.find('\n', at), text.size());
  if (rest.starts_with("/*")) {
    const std::size_t close = text.find("*/", at + 2);
    return close == std::string_view::npos ? text.size() : close + 2;
  }
  if (rest.front() == '/' && regex_may_open) return skip_quoted(text, at, nullptr);
  if (const QuoteMarks* marks = opening_quote(rest)) return skip_quoted(text, at, marks);
  return at;
}

// Whether the word "matches" ends just before `end`: a regular expression
// may follow it.
bool ends_with_matches(std::string_view text, std::size_t end) {
  constexpr std::string_view kMatches = "matches";
  if (end < kMatches.size() || text.substr(end - kMatches.size(), kMatches.size()) != kMatches) {
    return false;
  }
  const std::size_t start = end - kMatches.size();
  return start == 0 || !(ascii::is_alpha(text[start - 1]) || ascii::is_digit(text[start - 1]) ||
                         text[start - 1] == '_');
}

// Where the rule closes: just past the "}" that balances the first "{" of the
// segment. Braces inside quotes of any kind, regular expressions ("/" after
// "=" or "matches") and comments do not count; those of a hex string pair up
// inside the rule's. Nothing when the first brace is never balanced.
std::optional<std::size_t> balanced_rule_end(std::string_view segment) {
  int depth = 0;
  bool regex_may_open = false;
  for (std::size_t at = 0; at < segment.size();) {
    const std::size_t skipped = skip_unbraced(segment, at, regex_may_open);
    if (skipped != at) {
      at = skipped;
      regex_may_open = false;
      continue;
    }
    const char c = segment[at++];
    if (c == '{') ++depth;
    if (c == '}' && depth > 0 && --depth == 0) return at;
    if (!ascii::is_blank(c)) regex_may_open = c == '=' || ends_with_matches(segment, at);
  }
  return std::nullopt;
}

// A rule segment ends where the braces of the rule balance. Without a
// balanced brace it ends at its first line holding only "}", and without one
// it runs to the next header (or the end of the text).
std::string_view rule_block(std::string_view segment) {
  if (const std::optional<std::size_t> end = balanced_rule_end(segment)) {
    return segment.substr(0, *end);
  }
  const auto end = yara_block_end_re().find(segment);
  return end ? segment.substr(0, end->end()) : segment;
}

// Whether a line after the first begins, after any run of spaces and tabs,
// with a section name. Rules are indented with tabs or with any number of
// spaces.
bool has_section_line(std::string_view lower) {
  static constexpr std::array<std::string_view, 3> kSections = {"meta", "strings", "condition"};
  for (std::size_t feed = lower.find('\n'); feed != std::string_view::npos;
       feed = lower.find('\n', feed + 1)) {
    std::string_view line = lower.substr(feed + 1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (std::any_of(kSections.begin(), kSections.end(),
                    [&](std::string_view section) { return line.starts_with(section); })) {
      return true;
    }
  }
  return false;
}

std::string yara_rule_name(std::string_view rule) {
  const auto match = yara_name_re().find(rule);
  return match ? std::string(match->group(1)) : std::string("yara_rule");
}

}  // namespace

std::vector<std::size_t> collect_rule_header_starts(const Regex& pattern, std::string_view text) {
  std::vector<std::size_t> starts;
  pattern.for_each_match(text, [&](const Match& match) { starts.push_back(match.start()); });
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

bool looks_like_yara(std::string_view text) {
  const std::string lower = text::to_lower(text);
  const std::string_view view = lower;
  const bool has_header =
      text::trim_start(view).starts_with("rule") || view.find("\nrule ") != std::string_view::npos;
  if (!has_header) return false;
  return has_section_line(view) || view.find("$s") != std::string_view::npos ||
         view.find("sha256") != std::string_view::npos;
}

std::vector<DetectionArtifact> find_yara_rules(std::string_view text) {
  const std::vector<std::size_t> starts = collect_rule_header_starts(yara_header_re(), text);
  std::vector<std::string> rules;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    const std::string_view block = rule_block(text.substr(starts[k], end - starts[k]));
    if (looks_like_yara(block)) rules.push_back(normalize_rule_lines(block));
  }
  return named_artifacts("yara", sorted_unique(std::move(rules)), yara_rule_name);
}

}  // namespace zelvo::extract

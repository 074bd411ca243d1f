// The YARA pass of the rule finder.

#include <algorithm>
#include <array>
#include <map>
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

// The header of a rule that may be written on one line ("rule a {
// condition: … }"): at the line's start, after its import statements, or
// after the closing brace of a rule before it on the line, up to its opening
// brace. Whether the rule closes on the line is the block's to show
// (looks_like_yara); a header that opens a rule of several lines gives the
// rule the header pattern finds. A tag list stops at a brace of either kind,
// so no match reads past the next rule's.
const Regex& yara_one_line_header_re() {
  static const Regex re(
      R"((?mi)(?:^[ \t]*(?:import[ \t]+"[^"\n]*"[ \t]*)*|\}[ \t]*)\K)"
      R"((?:(?:private|global)[ \t]+)*rule[ \t]+[A-Za-z_]\w*[ \t]*(?::[^{}\n]*)?\{)");
  return re;
}

const Regex& yara_block_end_re() {
  static const Regex re(R"((?m)^\s*}\s*$)");
  return re;
}

// The name of a rule whose header is followed by its opening brace, on the
// same line or the next, with or without a tag list between them.
const Regex& yara_name_re() {
  static const Regex re(
      R"((?m)^\s*(?:(?:private|global)\s+)*rule\s+([A-Za-z0-9_]+)\s*(?::[^{\n]*)?\s*\{)");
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

// A rule's text without its white space, no-break spaces among it.
std::string without_spaces(std::string_view rule) {
  constexpr std::string_view kNoBreakSpace = "\u00A0";
  std::string out;
  out.reserve(rule.size());
  for (std::size_t at = 0; at < rule.size(); ++at) {
    const char c = rule[at];
    if (rule.substr(at).starts_with(kNoBreakSpace)) {
      ++at;
    } else if (!ascii::is_blank(c) && c != '\f' && c != '\v') {
      out += c;
    }
  }
  return out;
}

// The rules without those that are another's lines run together into one
// (a text that reads a rule written in lines as one line of prose gives it
// so, its lines joined by a space or by nothing): of the rules that differ
// only in white space, the one in most lines is kept.
std::vector<std::string> without_run_together_copies(std::vector<std::string> rules) {
  if (rules.size() < 2) return rules;
  std::map<std::string, std::size_t> longest;  // by the rule without white space: its index
  const auto line_count = [](const std::string& rule) {
    return std::count(rule.begin(), rule.end(), '\n');
  };
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto [at, added] = longest.emplace(without_spaces(rules[i]), i);
    if (!added && line_count(rules[i]) > line_count(rules[at->second])) at->second = i;
  }
  std::vector<std::string> kept;
  kept.reserve(longest.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (longest.at(without_spaces(rules[i])) == i) kept.push_back(std::move(rules[i]));
  }
  return kept;
}

}  // namespace

std::vector<std::size_t> collect_rule_header_starts(const Regex& pattern, std::string_view text) {
  std::vector<std::size_t> starts;
  pattern.for_each_match(text, [&](const Match& match) { starts.push_back(match.start()); });
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

// Whether the rule's braces hold its condition on the header's line: a
// rule written on one line.
bool has_one_line_condition(std::string_view lower) {
  const std::string_view line = lower.substr(0, lower.find('\n'));
  const std::size_t brace = line.find('{');
  if (brace == std::string_view::npos) return false;
  const std::size_t condition = line.find("condition", brace);
  if (condition == std::string_view::npos) return false;
  const std::string_view rest = text::trim_start(line.substr(condition + 9));
  return rest.starts_with(':') && rest.find('}') != std::string_view::npos;
}

// Whether the text starts with a rule's header word, after "private" or
// "global" (a rule written on one line may be either).
bool starts_with_rule(std::string_view lower) {
  lower = text::trim_start(lower);
  for (const std::string_view modifier : {"private", "global"}) {
    if (lower.starts_with(modifier) && lower.size() > modifier.size() &&
        ascii::is_blank(lower[modifier.size()])) {
      lower = text::trim_start(lower.substr(modifier.size()));
    }
  }
  return lower.starts_with("rule");
}

bool looks_like_yara(std::string_view text) {
  const std::string lower = text::to_lower(text);
  const std::string_view view = lower;
  const bool has_header =
      text::trim_start(view).starts_with("rule") || view.find("\nrule ") != std::string_view::npos;
  if (has_header && (has_section_line(view) || view.find("$s") != std::string_view::npos ||
                     view.find("sha256") != std::string_view::npos)) {
    return true;
  }
  return starts_with_rule(view) && has_one_line_condition(text::trim_start(view));
}

std::vector<DetectionArtifact> find_yara_rules(std::string_view text) {
  std::vector<std::size_t> starts = collect_rule_header_starts(yara_header_re(), text);
  const std::vector<std::size_t> one_line =
      collect_rule_header_starts(yara_one_line_header_re(), text);
  if (!one_line.empty()) {
    starts.insert(starts.end(), one_line.begin(), one_line.end());
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  }
  std::vector<std::string> rules;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    const std::string_view block = rule_block(text.substr(starts[k], end - starts[k]));
    if (looks_like_yara(block)) rules.push_back(normalize_rule_lines(block));
  }
  return named_artifacts("yara", sorted_unique(without_run_together_copies(std::move(rules))),
                         yara_rule_name);
}

}  // namespace zelvo::extract

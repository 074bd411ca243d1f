// The YARA pass of the rule finder.

#include <algorithm>
#include <array>
#include <string>

#include "common/regex/regex.hpp"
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

// A rule segment ends at its first line holding only "}"; without one it
// runs to the next header (or the end of the text).
std::string_view rule_block(std::string_view segment) {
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

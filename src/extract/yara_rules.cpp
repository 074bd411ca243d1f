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

const Regex& yara_name_re() {
  static const Regex re(R"((?m)^\s*rule\s+([A-Za-z0-9_]+)\s*\{)");
  return re;
}

// A rule segment ends at its first line holding only "}"; without one it
// runs to the next header (or the end of the text).
std::string_view rule_block(std::string_view segment) {
  const auto end = yara_block_end_re().find(segment);
  return end ? segment.substr(0, end->end()) : segment;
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
  static constexpr std::array<std::string_view, 8> kSectionMarks = {
      "\nmeta",      "\nstrings",     "\ncondition", "\n\tmeta",
      "\n\tstrings", "\n\tcondition", "$s",          "sha256"};
  return std::any_of(kSectionMarks.begin(), kSectionMarks.end(), [&](std::string_view mark) {
    return view.find(mark) != std::string_view::npos;
  });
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

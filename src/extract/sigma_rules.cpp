// The Sigma pass of the rule finder.

#include <algorithm>
#include <set>
#include <string>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "extract/detection_rules.hpp"
#include "extract/rule_text.hpp"
#include "extract/untrusted_yaml.hpp"

namespace zelvo::extract {
namespace {

constexpr std::size_t kLinesBeforeDetection = 40;
constexpr std::size_t kLinesFromDetection = 200;
constexpr std::size_t kMinWindowColons = 6;
// YAML is slow to parse, and a hostile page can hold thousands of
// overlapping windows: once the parser has read this many bytes for one
// text, further candidates are not tested. Real articles stay far below it.
constexpr std::size_t kYamlBytesPerText = 1024 * 1024;

const Regex& sigma_fence_re() {
  static const Regex re(R"((?s)```(?:yaml|yml)\s*(.*?)\s*```)");
  return re;
}

bool starts_detection_line(std::string_view line) {
  return text::trim_start(line).starts_with("detection:");
}

// Plain YAML scalars that read as null, a boolean or a number rather than as
// a string (the YAML 1.2 core schema).
bool is_plain_non_string(const std::string& value) {
  static const Regex core_schema(R"(^(?:~|null|Null|NULL|true|True|TRUE|false|False|FALSE)"
                                 R"(|[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)"
                                 R"(|[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?)"
                                 R"(|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$)");
  return value.empty() || core_schema.is_match(value);
}

// The title of a rule when it is a string: a quoted scalar, a scalar tagged
// as a string, or a plain scalar that is not null, a boolean or a number.
// A scalar under another tag counts by its value.
std::optional<std::string> string_title(const YamlTopLevel& rule) {
  const std::optional<YamlScalar> title = rule.scalar_value("title");
  if (!title) return std::nullopt;
  if (title->tag == "!" || title->tag == "tag:yaml.org,2002:str") return title->value;
  if (is_plain_non_string(title->value)) return std::nullopt;
  return title->value;
}

std::string sigma_rule_name(std::string_view rule) {
  const auto document = inspect_untrusted_yaml(rule);
  if (!document) return "sigma_rule";
  return string_title(*document).value_or("sigma_rule");
}

bool mentions_detection(std::string_view text) {
  return text.find("\ndetection:") != std::string_view::npos || starts_detection_line(text);
}

bool has_sigma_shape(const std::optional<YamlTopLevel>& document) {
  return document && document->is_mapping && document->has_key("detection") &&
         (document->has_key("title") || document->has_key("logsource"));
}

// looks_like_sigma for the candidates of one text, which share a budget of
// bytes the YAML parser may read.
class SigmaTest {
 public:
  bool accepts(std::string_view candidate) {
    if (!mentions_detection(candidate) || exhausted()) return false;
    std::size_t read = 0;
    const bool sigma = has_sigma_shape(inspect_untrusted_yaml(candidate, &read));
    budget_left_ -= std::min(read, budget_left_);
    return sigma;
  }

  bool exhausted() const { return budget_left_ == 0; }

 private:
  std::size_t budget_left_ = kYamlBytesPerText;
};

void add_fenced_rules(std::string_view text, SigmaTest& test, std::vector<std::string>& rules) {
  sigma_fence_re().for_each_match(text, [&](const Match& match) {
    const std::string_view block = text::trim(match.group(1));
    if (test.accepts(block)) rules.push_back(normalize_rule_lines(block));
  });
}

// The line range [first, end) of the window around detection line `i`: at
// most 40 lines before it, and from it up to the first pair of blank lines
// (the first of them included) or 200 lines.
std::pair<std::size_t, std::size_t> detection_window(const std::vector<std::string_view>& lines,
                                                     std::size_t i) {
  const std::size_t first = i < kLinesBeforeDetection ? 0 : i - kLinesBeforeDetection;
  const std::size_t limit = std::min(i + kLinesFromDetection, lines.size());
  const auto blank = [&](std::size_t k) { return text::trim(lines[k]).empty(); };
  for (std::size_t k = i + 1; k < limit; ++k) {
    if (blank(k) && blank(k - 1)) return {first, k};
  }
  return {first, limit};
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t first,
                       std::size_t end) {
  std::string joined;
  for (std::size_t k = first; k < end; ++k) {
    if (k > first) joined += '\n';
    joined.append(lines[k]);
  }
  return joined;
}

void add_window_rules(std::string_view text, SigmaTest& test, std::vector<std::string>& rules) {
  const std::vector<std::string_view> lines = split_rule_lines(text);
  // Detection lines near the top of the text can give the same window.
  std::set<std::pair<std::size_t, std::size_t>> tested;
  for (std::size_t i = 0; i < lines.size() && !test.exhausted(); ++i) {
    if (!starts_detection_line(lines[i])) continue;
    const auto [first, end] = detection_window(lines, i);
    if (!tested.emplace(first, end).second) continue;
    const std::string window = join_lines(lines, first, end);
    const auto colons = static_cast<std::size_t>(std::count(window.begin(), window.end(), ':'));
    if (colons >= kMinWindowColons && test.accepts(window)) {
      rules.push_back(normalize_rule_lines(window));
    }
  }
}

}  // namespace

bool looks_like_sigma(std::string_view text) {
  return mentions_detection(text) && has_sigma_shape(inspect_untrusted_yaml(text));
}

std::vector<DetectionArtifact> find_sigma_rules(std::string_view text) {
  std::vector<std::string> rules;
  SigmaTest test;
  add_fenced_rules(text, test, rules);
  add_window_rules(text, test, rules);
  return named_artifacts("sigma", sorted_unique(std::move(rules)), sigma_rule_name);
}

}  // namespace zelvo::extract

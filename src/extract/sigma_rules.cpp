// The Sigma pass of the rule finder.

#include <algorithm>
#include <optional>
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

bool is_blank(std::string_view line) { return text::trim(line).empty(); }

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

// A rule cut short (its detection left empty by a block that ends there, or
// by lines the YAML reads otherwise) is no rule: the detection is a mapping.
bool has_sigma_shape(const std::optional<YamlTopLevel>& document) {
  return document && document->is_mapping && document->maps("detection") &&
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
  for (std::size_t k = i + 1; k < limit; ++k) {
    if (is_blank(lines[k]) && is_blank(lines[k - 1])) return {first, k};
  }
  return {first, limit};
}

// The nearest line from `first` up to detection line `i` that begins, after
// its indentation, with "title:": where a rule written after prose starts.
std::optional<std::size_t> title_line(const std::vector<std::string_view>& lines, std::size_t first,
                                      std::size_t i) {
  for (std::size_t k = i + 1; k-- > first;) {
    if (text::trim_start(lines[k]).starts_with("title:")) return k;
  }
  return std::nullopt;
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

std::string_view indentation(std::string_view line) {
  return line.substr(0, std::min(line.find_first_not_of(" \t"), line.size()));
}

// Lines [first, end) without the indentation they share, as a rule indented
// inside a code block or a list is written. The first line loses all of its
// indentation: text joined in front of it (a leading space, say) is not part
// of the rule. The common indentation is that of the other non-blank lines;
// blank lines become empty.
std::string dedented_lines(const std::vector<std::string_view>& lines, std::size_t first,
                           std::size_t end) {
  std::optional<std::string_view> common;
  for (std::size_t k = first + 1; k < end; ++k) {
    if (is_blank(lines[k])) continue;
    const std::string_view indent = indentation(lines[k]);
    if (!common) {
      common = indent;
    } else {
      const auto differ =
          std::mismatch(common->begin(), common->end(), indent.begin(), indent.end());
      common = common->substr(0, static_cast<std::size_t>(differ.first - common->begin()));
    }
  }
  const std::size_t removed = common ? common->size() : 0;
  std::string joined(text::trim_start(lines[first]));
  for (std::size_t k = first + 1; k < end; ++k) {
    joined += '\n';
    if (!is_blank(lines[k])) joined.append(lines[k].substr(removed));
  }
  return joined;
}

bool has_enough_colons(std::string_view window) {
  return static_cast<std::size_t>(std::count(window.begin(), window.end(), ':')) >=
         kMinWindowColons;
}

// A mapping key inside a rule ("selection:", "Image|endswith:") at the start
// of a line.
const Regex& yaml_key_re() {
  static const Regex re(R"(^[\w.|*-]+:(?:\s|$))");
  return re;
}

// A key of a rule's top level: Sigma's own keys are lower case, which tells
// them from a sentence such as "Note: ..." after the rule.
const Regex& top_level_key_re() {
  static const Regex re(R"(^[a-z][a-z0-9_-]*:(?:\s|$))");
  return re;
}

bool is_list_item_or_comment(std::string_view rest) {
  return rest == "-" || rest.starts_with("- ") || rest.starts_with('#');
}

// Whether a non-blank line below the detection line, whose indentation is
// `base`, still belongs to the rule: a line indented deeper (after a blank
// line only when it reads as YAML: a key, a list item, a comment, a quoted or
// a flow value), or at the same depth a top-level key other than a next
// rule's title, a list item or a comment.
bool continues_rule(std::string_view line, std::string_view base, bool after_blank) {
  const std::string_view indent = indentation(line);
  const std::string_view rest = line.substr(indent.size());
  if (indent.size() > base.size()) {
    return !after_blank || is_list_item_or_comment(rest) || yaml_key_re().is_match(rest) ||
           rest.find_first_of("'\"[{") == 0;
  }
  if (indent.size() < base.size() || rest.starts_with("title:")) return false;
  return is_list_item_or_comment(rest) || top_level_key_re().is_match(rest);
}

// The end of the rule whose detection line is `i`, within a window that
// ends at `end`: before the first line that does not continue the rule (the
// text after a rule in a code block, a closing fence, the next rule).
std::size_t rule_end(const std::vector<std::string_view>& lines, std::size_t i, std::size_t end) {
  const std::string_view base = indentation(lines[i]);
  bool after_blank = false;
  for (std::size_t k = i + 1; k < end; ++k) {
    if (is_blank(lines[k])) {
      after_blank = true;
      continue;
    }
    if (!continues_rule(lines[k], base, after_blank)) return k;
    after_blank = false;
  }
  return end;
}

// Every "detection:" line gives one window. When a title line lies within its
// reach above it, the window runs from there to the end of the rule and
// loses its common indentation; otherwise it is the plain window of
// detection_window().
void add_window_rules(std::string_view text, SigmaTest& test, std::vector<std::string>& rules) {
  const std::vector<std::string_view> lines = split_rule_lines(text);
  // Detection lines near the top of the text can give the same window.
  std::set<std::pair<std::size_t, std::size_t>> tested;
  for (std::size_t i = 0; i < lines.size() && !test.exhausted(); ++i) {
    if (!starts_detection_line(lines[i])) continue;
    const auto [reach, window_end] = detection_window(lines, i);
    const std::optional<std::size_t> title = title_line(lines, reach, i);
    const std::size_t first = title.value_or(reach);
    const std::size_t end = title ? rule_end(lines, i, window_end) : window_end;
    if (!tested.emplace(first, end).second) continue;
    const std::string window =
        title ? dedented_lines(lines, first, end) : join_lines(lines, first, end);
    if (has_enough_colons(window) && test.accepts(window)) {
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

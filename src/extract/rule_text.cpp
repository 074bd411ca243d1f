#include "extract/rule_text.hpp"

#include <algorithm>
#include <string>

#include "common/text/text.hpp"

namespace zelvo::extract {

std::vector<std::string_view> split_rule_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> sorted_unique(std::vector<std::string> rules) {
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
  return rules;
}

std::vector<DetectionArtifact> named_artifacts(std::string_view kind,
                                               std::vector<std::string> rules,
                                               std::string (*name_of)(std::string_view)) {
  std::vector<DetectionArtifact> artifacts;
  artifacts.reserve(rules.size());
  for (std::string& rule : rules) {
    std::string name = name_of(rule);
    artifacts.push_back({std::string(kind), std::move(name), std::move(rule)});
  }
  return artifacts;
}

std::string normalize_rule_lines(std::string_view text) {
  const std::string unified = text::unify_line_breaks(text);
  std::string joined;
  joined.reserve(unified.size() + 1);
  for (const std::string_view line : split_rule_lines(unified)) {
    joined.append(text::trim_end(line));
    joined += '\n';
  }
  return std::string(text::trim(joined));
}

}  // namespace zelvo::extract

/*
 * Splits rule text into lines, rewrites indentation made of no-break spaces as plain spaces, sorts
 * and de-duplicates candidate rules, wraps them as named artifacts, and tidies a rule's
 * whitespace. Line views returned by split_rule_lines point into the given text, so that text must
 * outlive them.
 */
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
    // Only a "\r" right before a found "\n" is dropped; a last line with no "\n" keeps a trailing
    // "\r".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

namespace {

// U+00A0 in UTF-8 is two bytes, so its size() is 2.
constexpr std::string_view kNoBreakSpace = "\u00A0";

// The end of the indentation that starts at `at`: spaces, tabs and no-break
// spaces; `no_break` tells whether it holds one of the latter.
std::size_t indentation_end(std::string_view text, std::size_t at, bool& no_break) {
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
    } else if (text.substr(at).starts_with(kNoBreakSpace)) {
      no_break = true;
      at += kNoBreakSpace.size();
    } else {
      break;
    }
  }
  return at;
}

}  // namespace

std::optional<std::string> with_spaces_for_no_break_indentation(std::string_view text) {
  // Quick exit when the text holds no no-break space at all.
  if (text.find(kNoBreakSpace) == std::string_view::npos) return std::nullopt;
  std::optional<std::string> out;
  std::size_t copied = 0;  // what `out` holds of the text, once it is made
  for (std::size_t line = 0; line < text.size();) {
    bool no_break = false;
    const std::size_t end = indentation_end(text, line, no_break);
    if (no_break) {
      // `out` is made only at the first line whose indentation holds a no-break space, so a text
      // whose no-break spaces all follow other characters still returns none.
      if (!out) out.emplace().reserve(text.size());
      out->append(text.substr(copied, line - copied));
      for (std::size_t at = line; at < end;) {
        const bool wide = text[at] != ' ' && text[at] != '\t';
        *out += wide ? ' ' : text[at];
        at += wide ? kNoBreakSpace.size() : 1;
      }
      copied = end;
    }
    // The rest of the line after its indentation is left in `text` and copied later unchanged.
    const std::size_t feed = text.find('\n', end);
    if (feed == std::string_view::npos) break;
    line = feed + 1;
  }
  // Copies everything after the last rewritten indentation.
  if (out) out->append(text.substr(copied));
  return out;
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
    // The name is taken before the rule is moved into the artifact.
    std::string name = name_of(rule);
    artifacts.push_back({std::string(kind), std::move(name), std::move(rule)});
  }
  return artifacts;
}

// Unifies line breaks, trims each line's end, then trims the whole: "a  \r\n\r\nb " becomes
// "a\n\nb".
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

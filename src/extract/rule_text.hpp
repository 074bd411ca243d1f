#pragma once
// Text handling shared by the rule finders.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/detection_rules.hpp"

namespace zelvo::extract {

// The lines of `text`: split at each "\n", a "\r" right before it dropped, no
// empty last line after a final "\n".
std::vector<std::string_view> split_rule_lines(std::string_view text);

// `text` with the no-break spaces (U+00A0) that indent its lines, among
// spaces and tabs, written as spaces: rich editors keep the indentation of a
// rule written in a paragraph as "&nbsp;". None when no line is indented so.
std::optional<std::string> with_spaces_for_no_break_indentation(std::string_view text);

// `rules` sorted by their bytes, without exact duplicates.
std::vector<std::string> sorted_unique(std::vector<std::string> rules);

// One artifact of `kind` per rule, in the given order, named by `name_of`.
std::vector<DetectionArtifact> named_artifacts(std::string_view kind,
                                               std::vector<std::string> rules,
                                               std::string (*name_of)(std::string_view));

}  // namespace zelvo::extract

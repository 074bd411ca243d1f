#pragma once
// The detection-rule finder: YARA, Sigma and Snort/Suricata rules written out
// in the text of a stored item, stored as artifacts of that item.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "common/regex/regex.hpp"

namespace zelvo::extract {

// One rule found in a text: kind "yara", "sigma" or "snort" (Suricata rules
// are stored as "snort"), its name, and the rule in normal form.
struct DetectionArtifact {
  std::string kind{};
  std::string name{};
  std::string content{};
  friend bool operator==(const DetectionArtifact&, const DetectionArtifact&) = default;
};

// Finds the rules of `text` and inserts each into `artifacts` for the item,
// YARA rules first, then Sigma, then Snort. Returns the number of rows added;
// a rule the item already holds is ignored and not counted. The first failing
// insert ends the step with its db::Error; rows added before it stay. No
// transaction is opened (a caller's open transaction covers the inserts).
std::size_t extract_detection_artifacts(db::Connection& conn, std::int64_t item_id,
                                        std::string_view text);

// The rules of `text` in the order they are stored.
std::vector<DetectionArtifact> find_detection_artifacts(std::string_view text);

// YARA rules: a header line ("rule name", optionally after private or global
// and optionally followed by a tag list after ":"), the text up to the next
// line holding only "}" (or up to the next header). Sorted by their bytes,
// without duplicates. Named after the rule when its name is followed by "{",
// else "yara_rule".
std::vector<DetectionArtifact> find_yara_rules(std::string_view text);

// Sigma rules: the contents of ```yaml / ```yml fences, and the lines around
// each "detection:" line, that form one YAML mapping with the key
// "detection" and the key "title" or "logsource". Sorted by their bytes,
// without duplicates. Named by their title, else "sigma_rule".
std::vector<DetectionArtifact> find_sigma_rules(std::string_view text);

// Snort/Suricata rules: a rule-header line and the lines up to where its
// parentheses close, in order of discovery, without duplicates. Named by the
// msg option, else "sid:" and the sid, else "snort_rule".
std::vector<DetectionArtifact> find_snort_rules(std::string_view text);

// The form in which every found rule is stored: line breaks unified to "\n",
// white space at the end of every line removed, the whole trimmed.
std::string normalize_rule_lines(std::string_view text);

bool looks_like_yara(std::string_view text);
bool looks_like_sigma(std::string_view text);

// The start offsets of all matches of `pattern` in `text`, ascending.
std::vector<std::size_t> collect_rule_header_starts(const Regex& pattern, std::string_view text);

}  // namespace zelvo::extract

#pragma once
// The detection-rule finder: YARA, Sigma and Snort/Suricata rules written out
// in the text of a stored item, stored as artifacts of that item.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/statement_cache.hpp"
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

// Inserts `rules` (found beforehand) for the item through the connection's
// cached statement, as extract_detection_artifacts does; returns the rows
// added.
std::size_t store_detection_artifacts(db::CachedConnection& conn, std::int64_t item_id,
                                      const std::vector<DetectionArtifact>& rules);
// The rules of `text` in the order they are stored.
std::vector<DetectionArtifact> find_detection_artifacts(std::string_view text);

// YARA rules: a header line ("rule name", optionally after private or global
// and optionally followed by a tag list after ":" or by "{"), the text up to
// the next line holding only "}" (or up to the next header); and rules
// written on one line ("rule name { … condition: … }"), at the start of a
// line, after its import statements or after the rule before them on the
// line. Of rules that differ only in white space (a text that ran a rule's
// lines together), the one in most lines is kept. Sorted by their
// bytes, without duplicates. Named after the rule when its name is followed
// by "{" (after a tag list or not, on the same line or the next), else
// "yara_rule".
std::vector<DetectionArtifact> find_yara_rules(std::string_view text);

// Sigma rules: the contents of ```yaml / ```yml fences, and the lines around
// each "detection:" line, that form one YAML mapping with the key
// "detection" and the key "title" or "logsource". The lines around a
// detection line start at the nearest "title:" line above it (within 40
// lines) without their common indentation, and end before the text that
// follows the rule; without a title line they are the 40 lines above it and
// the lines down to a pair of blank lines. Sorted by their bytes, without
// duplicates. Named by their title, else "sigma_rule".
std::vector<DetectionArtifact> find_sigma_rules(std::string_view text);

// Snort/Suricata rules: a rule-header line and the lines up to where its
// parentheses close, in order of discovery, without duplicates. Named by the
// msg option, else "sid:" and the sid, else "snort_rule".
std::vector<DetectionArtifact> find_snort_rules(std::string_view text);

// The form in which every found rule is stored: line breaks unified to "\n",
// white space at the end of every line removed, the whole trimmed.
std::string normalize_rule_lines(std::string_view text);

// A YARA candidate begins with "rule" or has a line that does, and has a line
// that begins, after its indentation, with meta, strings or condition (or
// holds "$s" or "sha256"); or it is a rule written on one line, perhaps
// private or global, whose braces hold its condition; case-insensitive.
bool looks_like_yara(std::string_view text);
// A Sigma candidate holds "detection:" at the start of a line (the first line
// may be indented) and is one YAML mapping with the key "detection" (whose
// value is a mapping: a rule cut after that line is none) and the
// key "title" or "logsource".
bool looks_like_sigma(std::string_view text);

// The start offsets of all matches of `pattern` in `text`, ascending.
std::vector<std::size_t> collect_rule_header_starts(const Regex& pattern, std::string_view text);

}  // namespace zelvo::extract

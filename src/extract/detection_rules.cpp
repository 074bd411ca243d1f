/*
 * Finds YARA, Sigma and Snort rules in an item's text and stores them as artifact rows of that
 * item. find_detection_artifacts collects the rules in their storage order.
 * extract_detection_artifacts prepares a new statement on each call, while
 * store_detection_artifacts reuses the connection's cached statement for rules found beforehand.
 * Both count added rows through insert_each.
 */
#include "extract/detection_rules.hpp"

#include "extract/rule_text.hpp"

namespace zelvo::extract {

std::vector<DetectionArtifact> find_detection_artifacts(std::string_view given) {
  // The rewritten text is read only when the helper returns one; otherwise the given text is
  // scanned as it stands.
  const std::optional<std::string> spaced = with_spaces_for_no_break_indentation(given);
  const std::string_view text = spaced ? std::string_view(*spaced) : given;
  std::vector<DetectionArtifact> found = find_yara_rules(text);
  // Sigma and then Snort results are appended after the YARA ones, which keeps the stored order
  // YARA, Sigma, Snort.
  for (auto* find : {&find_sigma_rules, &find_snort_rules}) {
    std::vector<DetectionArtifact> more = find(text);
    found.insert(found.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  }
  return found;
}

namespace {

constexpr std::string_view kInsertArtifact =
    "INSERT OR IGNORE INTO artifacts (item_id, kind, name, content)\n"
    "             VALUES (?1, ?2, ?3, ?4)";

std::size_t insert_each(db::Statement& insert, std::int64_t item_id,
                        const std::vector<DetectionArtifact>& rules) {
  std::size_t added = 0;
  for (const DetectionArtifact& artifact : rules) {
    // Resetting before each bind lets one prepared statement serve every rule.
    insert.reset();
    insert.bind_all(item_id, artifact.kind, artifact.name, artifact.content);
    // Only a non-zero result from run counts as an added row, so a rule that INSERT OR IGNORE
    // skips as already held adds nothing to the count.
    if (insert.run() != 0) ++added;
  }
  return added;
}

}  // namespace

std::size_t extract_detection_artifacts(db::Connection& conn, std::int64_t item_id,
                                        std::string_view text) {
  db::Statement insert = conn.prepare(kInsertArtifact);
  return insert_each(insert, item_id, find_detection_artifacts(text));
}

std::size_t store_detection_artifacts(db::CachedConnection& conn, std::int64_t item_id,
                                      const std::vector<DetectionArtifact>& rules) {
  // For an empty list, no statement is fetched from the cache or prepared.
  if (rules.empty()) return 0;
  auto insert = conn.prepare_cached(kInsertArtifact);
  return insert_each(*insert, item_id, rules);
}

}  // namespace zelvo::extract

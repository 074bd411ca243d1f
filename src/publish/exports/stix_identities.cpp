#include "publish/exports/stix_identities.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/db/schema.hpp"
#include "publish/exports/stix_export.hpp"
#include "publish/exports/stix_vocabulary.hpp"

namespace zelvo::publish {
namespace {

// Every indicator row of a spelling that gives an object and is not recorded.
constexpr std::string_view kUnrecordedRows =
    "SELECT i.type, i.value, COALESCE(i.first_seen_at, i.ingested_at), e.first_seen,\n"
    "       e.enriched_at\n"
    "FROM iocs i CROSS JOIN ioc_enrichment e\n"
    "WHERE e.ioc = i.value AND e.ioc_type = i.type AND e.vt_hits > 2\n"
    "  AND i.type IN ('domain', 'ip', 'url', 'md5', 'sha1', 'sha256', 'email', 'cve')\n"
    "  AND NOT EXISTS (SELECT 1 FROM stix_identities s\n"
    "                  WHERE s.type = i.type AND s.value = i.value)";

struct Spelling {
  std::optional<UtcTime> earliest_stored;
  std::optional<UtcTime> enrichment_first_seen;
  std::optional<UtcTime> enriched_at;
};

std::optional<UtcTime> earlier(std::optional<UtcTime> a, std::optional<UtcTime> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

using SpellingKey = std::pair<std::string, std::string>;  // type, value

std::map<SpellingKey, Spelling> unrecorded_spellings(db::Connection& conn) {
  std::map<SpellingKey, Spelling> spellings;
  auto rows = conn.prepare(kUnrecordedRows);
  while (rows.step()) {
    Spelling& spelling = spellings[{rows.column_text(0), rows.column_text(1)}];
    spelling.earliest_stored =
        earlier(spelling.earliest_stored, read_stored_time(rows.column_optional_text(2)));
    spelling.enrichment_first_seen = read_stored_time(rows.column_optional_text(3));
    spelling.enriched_at = read_stored_time(rows.column_optional_text(4));
  }
  return spellings;
}

}  // namespace

UtcTime first_created_time(std::optional<UtcTime> earliest_stored,
                           std::optional<UtcTime> enrichment_first_seen,
                           std::optional<UtcTime> enriched_at) {
  return earlier(earliest_stored, enrichment_first_seen).value_or(enriched_at.value_or(UtcTime{}));
}

std::size_t record_stix_identities(db::Connection& conn) {
  conn.exec(db::STIX_IDENTITIES_SQL);
  db::Transaction transaction(conn);
  // The spellings met together share the earliest time of them all.
  std::map<std::string, Spelling> by_id;
  std::vector<std::pair<SpellingKey, std::string>> ids;
  for (const auto& [key, spelling] : unrecorded_spellings(conn)) {
    std::string id = stix_object_id(key.first, key.second);
    Spelling& all = by_id[id];
    all.earliest_stored = earlier(all.earliest_stored, spelling.earliest_stored);
    all.enrichment_first_seen = earlier(all.enrichment_first_seen, spelling.enrichment_first_seen);
    all.enriched_at = earlier(all.enriched_at, spelling.enriched_at);
    ids.emplace_back(key, std::move(id));
  }
  auto created_of = conn.prepare("SELECT created FROM stix_identities WHERE id = ?1 LIMIT 1");
  auto insert = conn.prepare(
      "INSERT OR IGNORE INTO stix_identities(type, value, id, created) VALUES (?1, ?2, ?3, ?4)");
  std::size_t added = 0;
  for (const auto& [key, id] : ids) {
    created_of.bind(1, id);
    const Spelling& all = by_id[id];
    const std::string created =
        created_of.step()
            ? created_of.column_text(0)
            : stix_timestamp(first_created_time(all.earliest_stored, all.enrichment_first_seen,
                                                all.enriched_at));
    created_of.reset();
    insert.bind(1, key.first).bind(2, key.second).bind(3, id).bind(4, created);
    added += static_cast<std::size_t>(insert.run());
    insert.reset();
  }
  transaction.commit();
  return added;
}

}  // namespace zelvo::publish

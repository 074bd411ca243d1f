/*
 * Records in stix_identities the object id and the fixed "created" text of each indicator spelling
 * the query finds unrecorded, and reads back the "created" recorded for an id.
 * unrecorded_spellings reads the unrecorded rows, sorts them and folds repeats of one (type,
 * value) together. unrecorded_objects then groups those spellings by object id, merging their
 * CreatedSources so that spellings of one id recorded together share the earliest times.
 * record_stix_identities walks these objects in time-limited transactions and reuses a "created"
 * already recorded for the id before it computes one.
 */
#include "publish/exports/stix_identities.hpp"

#include <algorithm>
#include <memory>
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

// The "created" recorded for an object id.
constexpr std::string_view kRecordedCreated =
    "SELECT created FROM stix_identities WHERE id = ?1 LIMIT 1";

// A missing time counts as unknown, not as earliest: none and T gives T. This keeps one unreadable
// source from hiding a known time in merge and in created.
std::optional<UtcTime> earlier(std::optional<UtcTime> a, std::optional<UtcTime> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

using SpellingKey = std::pair<std::string, std::string>;  // type, value

// The unrecorded spellings of one object id, with what their "created" is
// made of over all of them.
struct UnrecordedObject {
  std::string id;
  std::vector<SpellingKey> spellings{};  // in (type, value) order
  CreatedSources sources{};
};

struct UnrecordedSpelling {
  SpellingKey key;
  CreatedSources sources;  // over every row of the spelling
};

// Every unrecorded spelling once, in (type, value) order.
std::vector<UnrecordedSpelling> unrecorded_spellings(db::Connection& conn) {
  std::vector<UnrecordedSpelling> rows;
  auto query = conn.prepare(kUnrecordedRows);
  while (query.step()) {
    rows.push_back(
        {.key = {query.column_text(0), query.column_text(1)},
         .sources = {.earliest_stored = read_stored_time(query.column_optional_text(2)),
                     .enrichment_first_seen = read_stored_time(query.column_optional_text(3)),
                     .enriched_at = read_stored_time(query.column_optional_text(4))}});
  }
  // Sorting puts equal keys side by side so that the loop below can fold them; one spelling can
  // come back in several rows when it is stored in several indicator rows.
  std::sort(rows.begin(), rows.end(),
            [](const UnrecordedSpelling& a, const UnrecordedSpelling& b) { return a.key < b.key; });
  std::vector<UnrecordedSpelling> spellings;
  for (UnrecordedSpelling& row : rows) {
    if (!spellings.empty() && spellings.back().key == row.key) {
      // The folded entry keeps, field by field, the earlier of the two rows' times.
      spellings.back().sources.merge(row.sources);
    } else {
      spellings.push_back(std::move(row));
    }
  }
  return spellings;
}

// The unrecorded objects in id order. Read into sorted vectors rather than
// maps: a recording of many values spent a quarter of its time on the maps'
// nodes.
std::vector<UnrecordedObject> unrecorded_objects(db::Connection& conn) {
  std::vector<UnrecordedSpelling> spellings = unrecorded_spellings(conn);
  std::vector<std::pair<std::string, std::size_t>> ids;  // id, spelling
  ids.reserve(spellings.size());
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    // Each id is computed once per spelling and paired with the spelling's index, so the sort
    // moves small pairs, not whole spellings.
    ids.emplace_back(stix_object_id(spellings[i].key.first, spellings[i].key.second), i);
  }
  // Pairs sort by id, then by index; because the spellings are already in (type, value) order,
  // each id's spellings stay in that order, and twins such as two cases of one digest that give
  // one id end up adjacent.
  std::sort(ids.begin(), ids.end());
  std::vector<UnrecordedObject> objects;
  for (auto& [id, spelling] : ids) {
    // A new object starts whenever the id changes; moving the id out is harmless because each pair
    // is visited once.
    if (objects.empty() || objects.back().id != id) objects.push_back({.id = std::move(id)});
    UnrecordedObject& object = objects.back();
    object.sources.merge(spellings[spelling].sources);
    // Each index appears exactly once in ids, so no key is moved from twice.
    object.spellings.push_back(std::move(spellings[spelling].key));
  }
  return objects;
}

}  // namespace

// Each field is merged on its own, so the result can combine times taken from different rows.
void CreatedSources::merge(const CreatedSources& other) {
  earliest_stored = earlier(earliest_stored, other.earliest_stored);
  enrichment_first_seen = earlier(enrichment_first_seen, other.enrichment_first_seen);
  enriched_at = earlier(enriched_at, other.enriched_at);
}

UtcTime CreatedSources::created() const {
  // With no stored time but an enrichment first-seen time T1 and an enrichment time T2, the result
  // is T1; with all three missing it is a default UtcTime.
  return earlier(earliest_stored, enrichment_first_seen).value_or(enriched_at.value_or(UtcTime{}));
}

std::optional<UtcTime> earliest_stored_time(std::string_view joined_texts) {
  std::optional<UtcTime> earliest;
  while (!joined_texts.empty()) {
    // find gives npos when no line feed is left; capping it at the size takes the last piece
    // whole.
    const std::size_t end = std::min(joined_texts.find('\n'), joined_texts.size());
    earliest = earlier(earliest, read_stored_time(std::string(joined_texts.substr(0, end))));
    // end + 1 also drops the line feed; the cap covers the last piece. For "a\nb" the first pass
    // removes 2 bytes, the second removes the remaining 1.
    joined_texts.remove_prefix(std::min(end + 1, joined_texts.size()));
  }
  return earliest;
}

namespace {

// Runs kRecordedCreated, prepared by `prepare`; none also when the table is
// missing.
template <class Prepare>
std::optional<std::string> read_recorded_created(Prepare prepare, const std::string& id) {
  // prepare, bind and step are all inside the try, so a db::Error from any of them gives none.
  try {
    auto created = prepare();
    db::Statement& statement = *created;
    statement.bind(1, id);
    // A NULL "created" also comes out as none.
    if (statement.step()) return statement.column_optional_text(0);
  } catch (const db::Error&) {
    // No table: nothing is recorded.
  }
  return std::nullopt;
}

}  // namespace

// Prepares a new statement on each call.
std::optional<std::string> recorded_created(db::Connection& conn, const std::string& id) {
  return read_recorded_created(
      [&] { return std::make_unique<db::Statement>(conn.prepare(kRecordedCreated)); }, id);
}

std::optional<std::string> recorded_created(db::CachedConnection& conn, const std::string& id) {
  return read_recorded_created([&] { return conn.prepare_cached(kRecordedCreated); }, id);
}

std::size_t record_stix_identities(db::Connection& conn, std::chrono::milliseconds batch_time,
                                   const RecordingSteps& steps) {
  db::ensure_change_tokens(conn);
  // The list is read once, before any transaction; each batch then looks up the recorded "created"
  // of each id again inside its own transaction.
  const std::vector<UnrecordedObject> objects = unrecorded_objects(conn);
  std::size_t added = 0;
  auto object = objects.begin();
  while (object != objects.end()) {
    // Each pass of this loop is one transaction. The time is checked only between objects, so an
    // object's spellings are never split across transactions.
    db::Transaction transaction(conn);
    if (steps.began) steps.began();
    // Both statements are prepared again for each transaction.
    auto created_of = conn.prepare(kRecordedCreated);
    auto insert = conn.prepare(
        "INSERT OR IGNORE INTO stix_identities(type, value, id, created) VALUES (?1, ?2, ?3, ?4)");
    const auto started = std::chrono::steady_clock::now();
    for (; object != objects.end() && std::chrono::steady_clock::now() - started < batch_time;
         ++object) {
      created_of.bind(1, object->id);
      // An id that is already recorded keeps its "created", so a spelling added later gets the
      // same text as the earlier ones. Otherwise every spelling of the object gets the text of its
      // merged sources.
      const std::string created =
          created_of.step() ? created_of.column_text(0) : stix_timestamp(object->sources.created());
      // The reset lets the statement be bound and stepped again for the next id.
      created_of.reset();
      for (const auto& [type, value] : object->spellings) {
        insert.bind(1, type).bind(2, value).bind(3, object->id).bind(4, created);
        // Only a result of 1 is reported to steps.inserted; every result is added to the count
        // that is returned.
        const int inserted = insert.run();
        insert.reset();
        added += static_cast<std::size_t>(inserted);
        if (inserted == 1 && steps.inserted) steps.inserted(type, value, object->id, created);
      }
    }
    // ending runs before the commit, so anything it writes commits with the batch; if the commit
    // throws, committed is not called.
    if (steps.ending) steps.ending();
    transaction.commit();
    if (steps.committed) steps.committed();
  }
  return added;
}

}  // namespace zelvo::publish

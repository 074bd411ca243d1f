#include "publish/taxii_server/taxii_objects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "common/json/json_dump.hpp"
#include "common/json/json_reader.hpp"
#include "common/platform/allocator_settings.hpp"
#include "publish/exports/stix_export.hpp"
#include "publish/exports/stix_identities.hpp"
#include "publish/exports/stix_object.hpp"
#include "publish/exports/stix_spellings.hpp"
#include "publish/exports/stix_vocabulary.hpp"
#include "publish/taxii_server/detail/decimal_digits.hpp"

namespace zelvo::publish {
namespace {

using Json = nlohmann::json;  // members sorted by name at every level

// Rows after the cursor in row-id order, read until the page is full and
// one more object is found. The indicators are walked by id from the cursor
// and each one's enrichment found through its unique index, its recorded
// identity through the identities' key (unless the identities of the
// snapshot are kept in memory: see detail/kept_identities.hpp, a seek in
// that key cost as much as the rest of the row); the "+" keeps the type
// index out, which would make SQLite sort every matching row. A value
// stored for several items, or in several spellings of one object, is one
// object, served at its first row: the groups of such rows (see
// publish/exports/stix_spellings.hpp, repeated values grouped) tell the
// page writer which row that is and the stored times of all of them.
#define ZELVO_CURATED_QUERY(identity_columns, identity_join)                            \
  "SELECT i.id, i.type, i.value, e.enriched_at, e.first_seen,\n"                        \
  "       COALESCE(i.first_seen_at, i.ingested_at)" identity_columns                    \
  "\n"                                                                                  \
  "FROM iocs i CROSS JOIN ioc_enrichment e" identity_join                               \
  "\n"                                                                                  \
  "WHERE i.id > ?1 AND e.ioc = i.value AND e.ioc_type = i.type\n"                       \
  "  AND e.vt_hits IS NOT NULL AND e.vt_hits > 2\n"                                     \
  "  AND +i.type IN ('domain', 'ip', 'url', 'md5', 'sha1', 'sha256', 'email', 'cve')\n" \
  "ORDER BY i.id"
#define ZELVO_IDENTITY_JOIN " LEFT JOIN stix_identities s ON s.type = i.type AND s.value = i.value"
constexpr std::string_view kCuratedQuery =
    ZELVO_CURATED_QUERY(", s.id, s.created", ZELVO_IDENTITY_JOIN);
// The same without the identities: the file has no such table, or the
// identities of the snapshot are kept in memory.
constexpr std::string_view kCuratedQueryNoIdentities = ZELVO_CURATED_QUERY(", NULL, NULL", "");

// The curated query's columns after the row id, type and value.
enum CuratedColumn {
  kEnrichedAt = 3,
  kEnrichmentFirstSeen = 4,
  kEarliestStored = 5,
  kRecordedId = 6,
  kRecordedCreated = 7
};

// The stored objects are keyed by their STIX id; pages follow the rowid, so a
// replaced object (a newer version) comes again after the rows served before.
constexpr std::string_view kOsintQuery =
    "SELECT rowid, raw FROM stix_objects\n"
    "WHERE type = 'indicator' AND rowid > ?1 ORDER BY rowid";

// What an answer of `limit` objects is likely to take, so a fresh buffer
// grows rarely; a curated object takes 300 to 400 bytes.
std::size_t expected_envelope_size(std::uint32_t limit) {
  constexpr std::size_t kObjectBytes = 384;
  constexpr std::uint32_t kReservedObjects = 256;
  return 64 + kObjectBytes * std::min(limit, kReservedObjects);
}

// The one label of a served indicator; it carries nothing of the enrichment
// but its times, and a vulnerability no label.
constexpr std::string_view kCuratedLabel = "malicious-activity";

// The envelope being written: the objects so far, then its end.
class EnvelopeWriter {
 public:
  // Writes into `buffer`, emptied first.
  EnvelopeWriter(std::uint32_t limit, std::string buffer) : out_(std::move(buffer)) {
    out_.clear();
    out_.reserve(expected_envelope_size(limit));
    out_ += "{\"objects\":[";
  }

  // The buffer to append one object to, after its separator; `undo()` takes
  // the separator back when nothing was appended.
  std::string& next_object() {
    mark_ = out_.size();
    if (any_) out_ += ',';
    return out_;
  }
  void object_written() { any_ = true; }
  void undo() { out_.resize(mark_); }

  std::string finish(std::optional<std::int64_t> next_after) && {
    out_ += "],\"more\":";
    if (next_after) {
      out_ += "true,\"next\":";
      out_ += dump_json(Json(next_token(*next_after)));
    } else {
      out_ += "false";
    }
    out_ += '}';
    return std::move(out_);
  }

 private:
  std::string out_;
  std::size_t mark_ = 0;
  bool any_ = false;
};

// Steps `rows` (columns: row id, then what the callbacks read), whose first
// step gave `has_row`, until `limit` objects are written and one more row
// gives an object; each row's object is written by `write_object(rows,
// buffer)`, which returns false for a row that gives none, and
// `gives_object(rows)` tells it without writing. Returns the row id to
// continue after when an object follows. A step error is thrown.
template <class WriteObject, class GivesObject>
std::optional<std::int64_t> write_page(db::Statement& rows, bool has_row, std::uint32_t limit,
                                       EnvelopeWriter& envelope, WriteObject write_object,
                                       GivesObject gives_object) {
  std::uint32_t written = 0;
  std::int64_t last_written_row = 0;
  for (; has_row; has_row = rows.step()) {
    if (written == limit) {
      if (gives_object(rows)) return last_written_row;
      continue;
    }
    if (write_object(rows, envelope.next_object())) {
      envelope.object_written();
      ++written;
      last_written_row = rows.column_int64(0);
    } else {
      envelope.undo();
    }
  }
  return std::nullopt;
}

}  // namespace

// How many states of the indicator rows have their groups kept.
constexpr std::size_t kKeptStates = 2;

std::shared_ptr<const SharedSpellings::Groups> SharedSpellings::find(const std::string& key) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [kept_key, groups] : kept_) {
    if (kept_key == key) return groups;
  }
  return nullptr;
}

std::shared_ptr<const SharedSpellings::Groups> SharedSpellings::groups_for(
    const std::string& key, const std::function<std::shared_ptr<const Groups>()>& read) {
  if (auto kept = find(key)) return kept;
  const std::lock_guard reading(reading_);
  if (auto kept = find(key)) return kept;
  std::shared_ptr<const Groups> groups = read();
  std::shared_ptr<const Groups> dropped;  // freed after the lock is let go
  const std::lock_guard lock(mutex_);
  kept_.emplace_back(key, groups);
  if (kept_.size() > kKeptStates) {
    dropped = std::move(kept_.front().second);
    kept_.pop_front();
  }
  return groups;
}

struct CuratedCache::Impl {
  Impl(std::shared_ptr<SharedSpellings> shared, std::shared_ptr<detail::KeptIdentities> kept)
      : spellings(shared ? std::move(shared) : std::make_shared<SharedSpellings>()),
        identities(kept ? std::move(kept) : std::make_shared<detail::KeptIdentities>()) {}
  std::shared_ptr<SharedSpellings> spellings;
  std::shared_ptr<detail::KeptIdentities> identities;
  detail::SnapshotKeys keys;
  // For a file without the change tokens: the groups of the connection's
  // last snapshot and its data version.
  std::shared_ptr<const SharedSpellings::Groups> own_groups;
  std::optional<std::int64_t> own_version;
};

CuratedCache::CuratedCache(std::shared_ptr<SharedSpellings> shared,
                           std::shared_ptr<detail::KeptIdentities> identities)
    : impl_(std::make_unique<Impl>(std::move(shared), std::move(identities))) {}

CuratedCache::~CuratedCache() = default;

std::optional<detail::SnapshotKey> CuratedCache::snapshot_key(db::CachedConnection& conn) {
  return impl_->keys.read(conn);
}

namespace {

// Whether the file has the table `name`, asked through one kept statement:
// a file without it is asked again for every page, and a query that would
// not prepare there is not compiled.
bool has_table(db::CachedConnection& conn, std::string_view name) {
  db::CachedStatement table =
      conn.prepare_cached("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  table->bind(1, name);
  return table->step();
}

// The spelling groups and whether identities are recorded, read on `conn`
// inside the page's read transaction.
std::shared_ptr<const SharedSpellings::Groups> read_groups(db::CachedConnection& conn) {
  auto groups = std::make_shared<SharedSpellings::Groups>();
  groups->has_identities = has_table(conn, "stix_identities");
  try {
    groups->spellings = StixSpellings::read(conn, RepeatedValues::grouped);
  } catch (const db::Error& error) {
    // Without its tables the page query reports it.
    if (!db::is_sql_error(error)) throw;
  }
  // Reading went through every candidate spelling; the memory that took
  // goes back rather than stay with this thread's pool.
  platform::return_free_memory();
  return groups;
}

// The groups of the snapshot the page's read transaction reads, whose key
// is `key`: the ones kept for it, else read now and kept under it. A file
// without the tokens keeps the groups with the connection, under the
// number SQLite moves whenever another connection committed to the file.
std::shared_ptr<const SharedSpellings::Groups> snapshot_groups(
    db::CachedConnection& conn, CuratedCache::Impl& cache,
    const std::optional<detail::SnapshotKey>& key) {
  if (key) return cache.spellings->groups_for(key->groups, [&] { return read_groups(conn); });
  db::CachedStatement version = conn.prepare_cached("PRAGMA data_version");
  const std::optional<std::int64_t> now =
      version->step() ? std::optional<std::int64_t>(version->column_int64(0)) : std::nullopt;
  if (!now || now != cache.own_version || !cache.own_groups) {
    cache.own_groups = read_groups(conn);
    cache.own_version = now;
  }
  return cache.own_groups;
}

// What one curated page needs besides its rows.
struct CuratedPage {
  db::CachedConnection& conn;
  const SharedSpellings::Groups& groups;
  // The recorded identities when kept (the rows' query then reads none).
  const detail::IdentityTable* identities = nullptr;
  std::size_t looked_up = 0;  // rows whose identity the rows' query read
  bool unrecorded = false;    // set when a row's identity is not recorded yet
};

// The group of the row's spelling, if any.
const SpellingGroup* group_of_row(CuratedPage& page, const std::string& type,
                                  const std::string& value) {
  return page.groups.spellings.group_of(type, value);
}

// The id, "created" and enrichment time of the object of one curated row,
// or none when its object is served at another spelling's row. `created` is
// the recorded time or a STIX timestamp read back; the spellings of one
// object carry the latest enrichment time of any of them.
struct RowIdentity {
  std::string id;
  std::optional<UtcTime> created;
  std::optional<std::string> enriched_at;
};

std::optional<std::string> text_or_none(db::Statement& rows, int column) {
  return rows.column_type(column) == db::ColumnType::Text ? rows.column_optional_text(column)
                                                          : std::nullopt;
}

std::optional<std::string> row_enriched_at(db::Statement& rows) {
  return text_or_none(rows, kEnrichedAt);
}

// The identity recorded for the row's spelling, read with the row, when its
// id and time are texts.
struct RecordedIdentity {
  std::string id;
  std::optional<UtcTime> created;
};
std::optional<RecordedIdentity> recorded_identity(db::Statement& rows, CuratedPage& page,
                                                  const std::string& type,
                                                  const std::string& value) {
  if (page.identities) {
    const std::optional<detail::KeptIdentity> kept = page.identities->find(type, value);
    if (!kept) return std::nullopt;
    return RecordedIdentity{.id = std::string(kept->id),
                            .created = read_stored_time(std::string(kept->created))};
  }
  ++page.looked_up;
  if (rows.column_type(kRecordedId) != db::ColumnType::Text ||
      rows.column_type(kRecordedCreated) != db::ColumnType::Text) {
    return std::nullopt;
  }
  return RecordedIdentity{.id = rows.column_text(kRecordedId),
                          .created = read_stored_time(rows.column_text(kRecordedCreated))};
}

// The "created" recorded for the object `id`: from the kept identities when
// they answer as the file does, else from the file.
std::optional<std::string> recorded_created_of(CuratedPage& page, const std::string& id) {
  if (page.identities && page.identities->answers_by_id()) {
    const std::optional<std::string_view> created = page.identities->created_of(id);
    return created ? std::optional<std::string>(*created) : std::nullopt;
  }
  return recorded_created(page.conn, id);
}

std::optional<RowIdentity> row_identity(db::Statement& rows, CuratedPage& page,
                                        const std::string& type, const std::string& value) {
  std::optional<RecordedIdentity> recorded = recorded_identity(rows, page, type, value);
  if (!recorded) page.unrecorded = true;
  const SpellingGroup* group = group_of_row(page, type, value);
  if (group && rows.column_int64(0) != group->first_row) return std::nullopt;
  if (group && group->spellings > 1) {
    std::optional<std::string> enriched_at =
        group->last_enriched_at ? stix_timestamp(*group->last_enriched_at) : row_enriched_at(rows);
    const UtcTime created = group->created_of(recorded_created_of(page, group->id));
    return RowIdentity{group->id, read_stored_time(stix_timestamp(created)),
                       std::move(enriched_at)};
  }
  if (recorded) {
    return RowIdentity{std::move(recorded->id), recorded->created, row_enriched_at(rows)};
  }
  // What recording will give it: a time recorded for its id (a spelling whose
  // rows are gone), else the earliest of its rows' own.
  std::string id = stix_object_id(type, value);
  if (std::optional<std::string> created = recorded_created_of(page, id)) {
    return RowIdentity{std::move(id), read_stored_time(created), row_enriched_at(rows)};
  }
  if (group) {
    return RowIdentity{std::move(id), read_stored_time(stix_timestamp(group->unrecorded_created)),
                       row_enriched_at(rows)};
  }
  const CreatedSources sources{
      .earliest_stored = earliest_stored_time(text_or_none(rows, kEarliestStored).value_or("")),
      .enrichment_first_seen = read_stored_time(text_or_none(rows, kEnrichmentFirstSeen)),
      .enriched_at = read_stored_time(text_or_none(rows, kEnrichedAt))};
  return RowIdentity{std::move(id), read_stored_time(stix_timestamp(sources.created())),
                     row_enriched_at(rows)};
}

// Whether a curated row gives an object, told without making it.
bool curated_row_gives_object(db::Statement& rows, CuratedPage& page) {
  if (rows.column_type(1) != db::ColumnType::Text || rows.column_type(2) != db::ColumnType::Text) {
    return false;
  }
  const SpellingGroup* group = group_of_row(page, rows.column_text(1), rows.column_text(2));
  return !group || rows.column_int64(0) == group->first_row;
}

// Writes the object of one curated row; false for a row not served.
bool curated_from_row(db::Statement& rows, std::string& out, CuratedPage& page) {
  if (rows.column_type(1) != db::ColumnType::Text || rows.column_type(2) != db::ColumnType::Text) {
    return false;
  }
  const std::string type = rows.column_text(1);
  const std::string value = rows.column_text(2);
  std::optional<RowIdentity> identity = row_identity(rows, page, type, value);
  if (!identity) return false;
  return append_stix_object_text(out,
                                 {.type = type,
                                  .value = value,
                                  .id = std::move(identity->id),
                                  .times = stix_times(identity->created.value_or(UtcTime{}),
                                                      read_stored_time(identity->enriched_at))},
                                 Md5HashName::bare, kCuratedLabel);
}

// A stored object's text read back: it came from outside, so it goes
// through the outside reader's guard again; none for a text it refuses.
std::optional<Json> stored_json(std::string_view text) {
  try {
    return read_outside_json(text).document;
  } catch (const Json::exception&) {
    return std::nullopt;
  } catch (const JsonRefused&) {
    return std::nullopt;
  }
}

bool osint_row_gives_object(db::Statement& rows) {
  const std::optional<std::string> raw = rows.column_optional_text(1);
  const std::optional<Json> value = raw ? stored_json(*raw) : std::nullopt;
  return value && value->is_object();
}

bool osint_from_row(db::Statement& rows, std::string& out, const SkipReporter& skips) {
  const std::int64_t row_id = rows.column_int64(0);
  const std::optional<std::string> raw = rows.column_optional_text(1);
  const std::optional<Json> value = raw ? stored_json(*raw) : std::nullopt;
  if (!value || !value->is_object()) {
    skips.report("stored object not JSON",
                 fmt::format("stix_objects row {} is not a JSON object; not served", row_id));
    return false;
  }
  out += dump_json(*value);
  return true;
}

// Writes one page of `sql`'s rows into `envelope`; returns the row id to
// continue after when an object follows. A statement the database does not
// know (also a kept one that fails to prepare again on its first step)
// writes nothing and is reported on `unprepared_log` when given; a file that
// is no database or cannot be read is thrown, as is any later error.
template <class WriteObject, class GivesObject>
std::optional<std::int64_t> write_collection(db::CachedConnection& conn, std::string_view sql,
                                             const ObjectsPage& page, EnvelopeWriter& envelope,
                                             const SkipReporter* unprepared_log,
                                             WriteObject write_object, GivesObject gives_object) {
  std::optional<db::CachedStatement> rows;
  bool has_row = false;
  try {
    rows.emplace(conn.prepare_cached(sql));
    (*rows)->bind(1, page.after_row);
    has_row = (*rows)->step();
  } catch (const db::Error& error) {
    if (!db::is_sql_error(error)) throw;
    if (unprepared_log) {
      unprepared_log->report("query failed",
                             fmt::format("prepare failed err={} (table/columns?)", error.what()));
    }
    return std::nullopt;
  }
  return write_page(**rows, has_row, page.limit, envelope, write_object, gives_object);
}

// After a page that looked its rows' identities up in the file: reads them
// all in the same snapshot, when the kept identities say it is time. The
// page is written by then and stands without them: a reading that fails
// keeps nothing, and later pages look their rows up as this one did.
void keep_identities(db::CachedConnection& conn, detail::KeptIdentities& kept,
                     const detail::SnapshotKey& key, const CuratedPage& page) {
  if (!kept.should_read(key.identities, page.looked_up)) return;
  detail::IdentityReading reading;
  try {
    reading = detail::IdentityTable::read(conn);
  } catch (const db::Error&) {
    reading = {};
  }
  kept.keep(key.identities, std::move(reading));
}

// One curated page: the groups and the rows read in one read transaction.
std::string curated_envelope(db::CachedConnection& conn, const ObjectsPage& page,
                             const SkipReporter& skips, CuratedCache::Impl& cache,
                             const std::function<void()>& on_unrecorded,
                             const std::function<void()>& between_reads, std::string buffer) {
  EnvelopeWriter envelope(page.limit, std::move(buffer));
  std::optional<std::int64_t> next_after;
  bool unrecorded = false;
  {
    const db::ReadTransaction snapshot(conn.connection());
    const std::optional<detail::SnapshotKey> key = cache.keys.read(conn);
    const std::shared_ptr<const SharedSpellings::Groups> groups = snapshot_groups(conn, cache, key);
    if (between_reads) between_reads();
    const bool keeps_identities = key && groups->has_identities;
    const std::shared_ptr<const detail::IdentityTable> identities =
        keeps_identities ? cache.identities->find(key->identities) : nullptr;
    CuratedPage curated{.conn = conn, .groups = *groups, .identities = identities.get()};
    const std::string_view query =
        groups->has_identities && !identities ? kCuratedQuery : kCuratedQueryNoIdentities;
    next_after = write_collection(
        conn, query, page, envelope, &skips,
        [&](db::Statement& row, std::string& out) { return curated_from_row(row, out, curated); },
        [&](db::Statement& row) { return curated_row_gives_object(row, curated); });
    if (keeps_identities && !identities) keep_identities(conn, *cache.identities, *key, curated);
    // Spellings without a key yet are the recorder's to fill in, and so are
    // the change tokens of a file that has none (made by an earlier build,
    // or emptied by another program): the recorder makes them whole.
    unrecorded = curated.unrecorded || !key;
  }
  if (unrecorded && on_unrecorded) on_unrecorded();
  return std::move(envelope).finish(next_after);
}

}  // namespace

std::uint32_t clamp_objects_limit(std::optional<std::uint32_t> requested) {
  const std::uint32_t limit = requested.value_or(kDefaultObjectsLimit);
  return std::clamp<std::uint32_t>(limit, 1, kMaxObjectsLimit);
}

std::string next_token(std::int64_t row_id) { return std::to_string(row_id); }

std::optional<std::int64_t> parse_next_token(std::string_view token) {
  return detail::parse_decimal<std::int64_t>(token);
}

std::string objects_envelope(db::CachedConnection& conn, const ObjectsPage& page,
                             const SkipReporter& skips, CuratedCache* cache,
                             const std::function<void()>& on_unrecorded,
                             const std::function<void()>& between_reads, std::string buffer) {
  if (page.collection == kCuratedCollectionId) {
    std::optional<CuratedCache> own_cache;
    if (!cache) cache = &own_cache.emplace();
    return curated_envelope(conn, page, skips, cache->impl(), on_unrecorded, between_reads,
                            std::move(buffer));
  }
  EnvelopeWriter envelope(page.limit, std::move(buffer));
  std::optional<std::int64_t> next_after;
  if (page.collection == kOsintCollectionId && has_table(conn, "stix_objects")) {
    // Without a stix_objects table taxii-ingest never ran: nothing to serve.
    next_after = write_collection(
        conn, kOsintQuery, page, envelope, nullptr,
        [&](db::Statement& row, std::string& out) { return osint_from_row(row, out, skips); },
        osint_row_gives_object);
  }
  return std::move(envelope).finish(next_after);
}

}  // namespace zelvo::publish

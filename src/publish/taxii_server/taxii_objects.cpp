#include "publish/taxii_server/taxii_objects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "common/json/json_dump.hpp"
#include "common/json/json_reader.hpp"
#include "publish/exports/stix_identities.hpp"
#include "publish/exports/stix_object.hpp"
#include "publish/exports/stix_vocabulary.hpp"
#include "publish/taxii_server/detail/taxii_request.hpp"

namespace zelvo::publish {
namespace {

using Json = nlohmann::json;  // members sorted by name at every level

// Rows after the cursor in row-id order; one more than the page asks for
// tells whether rows remain. The indicators are walked by id from the cursor
// and each one's enrichment found through its unique index; the "+" keeps
// the type index out, which would make SQLite sort every matching row. A
// value stored for several items, or in several spellings of one object, is
// one object, served at its first row; the object's id and "created" come
// from its recorded identity (NULL when not recorded yet).
constexpr std::string_view kCuratedQuery =
    "SELECT i.id, i.type, i.value, s.id, s.created, e.enriched_at,\n"
    "       COALESCE(i.first_seen_at, i.ingested_at), e.first_seen\n"
    "FROM iocs i CROSS JOIN ioc_enrichment e\n"
    "  LEFT JOIN stix_identities s ON s.type = i.type AND s.value = i.value\n"
    "WHERE i.id > ?1 AND e.ioc = i.value AND e.ioc_type = i.type\n"
    "  AND e.vt_hits IS NOT NULL AND e.vt_hits > 2\n"
    "  AND +i.type IN ('domain', 'ip', 'url', 'md5', 'sha1', 'sha256', 'email', 'cve')\n"
    "  AND NOT EXISTS (SELECT 1 FROM iocs j\n"
    "                  WHERE j.value = i.value AND j.type = i.type AND j.id < i.id)\n"
    "  AND NOT EXISTS (SELECT 1 FROM stix_identities t CROSS JOIN iocs j\n"
    "                    CROSS JOIN ioc_enrichment f\n"
    "                  WHERE t.id = s.id AND (t.type <> i.type OR t.value <> i.value)\n"
    "                    AND j.value = t.value AND j.type = t.type AND j.id < i.id\n"
    "                    AND f.ioc = t.value AND f.ioc_type = t.type AND f.vt_hits > 2)\n"
    "ORDER BY i.id LIMIT ?2";

// The stored objects are keyed by their STIX id; pages follow the rowid, so a
// replaced object (a newer version) comes again after the rows served before.
constexpr std::string_view kOsintQuery =
    "SELECT rowid, raw FROM stix_objects\n"
    "WHERE type = 'indicator' AND rowid > ?1 ORDER BY rowid LIMIT ?2";

// SQLite's primary result code for an SQL error or missing database object.
constexpr int kSqlError = 1;

// What an answer of `limit` objects is likely to take, so the buffer grows
// rarely; a curated object takes 300 to 400 bytes.
std::size_t expected_envelope_size(std::uint32_t limit) {
  constexpr std::size_t kObjectBytes = 384;
  constexpr std::uint32_t kReservedObjects = 256;
  return 64 + kObjectBytes * std::min(limit, kReservedObjects);
}

// One curated source row.
struct CuratedRow {
  std::string type;
  std::string value;
  std::optional<std::string> seen_at{};  // the row's first-seen (else stored) time
  std::optional<std::string> enriched_at{};
  std::optional<std::string> enrichment_first_seen{};
  std::optional<std::string> object_id{};  // the recorded identity, when there is one
  std::optional<std::string> created{};
};

StixTimes row_times(const CuratedRow& row) {
  const std::optional<UtcTime> enriched_at = read_stored_time(row.enriched_at);
  std::optional<UtcTime> created = read_stored_time(row.created);
  if (!created) {
    created = first_created_time(read_stored_time(row.seen_at),
                                 read_stored_time(row.enrichment_first_seen), enriched_at);
  }
  return stix_times(*created, enriched_at);
}

// The row's object id: the recorded one, else made from type and value.
std::string row_object_id(const CuratedRow& row) {
  return row.object_id ? *row.object_id : stix_object_id(row.type, row.value);
}

// Appends the compact text of one curated row's object to `out`; false
// (nothing appended) for a type without one. A served indicator carries the
// one label "malicious-activity" and nothing of the enrichment but its
// times; a vulnerability carries no label.
bool append_curated_object(std::string& out, const CuratedRow& row) {
  std::optional<Json> object = stix_object(
      {.type = row.type, .value = row.value, .id = row_object_id(row), .times = row_times(row)},
      Md5HashName::bare);
  if (!object) return false;
  if (row.type != "cve") (*object)["labels"] = Json::array({"malicious-activity"});
  out += dump_json(*object);
  return true;
}

// The envelope being written: the objects so far, then its end.
class EnvelopeWriter {
 public:
  explicit EnvelopeWriter(std::uint32_t limit) {
    out_.reserve(expected_envelope_size(limit));
    out_ = "{\"objects\":[";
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

// Steps `rows` (columns: row id, then what `write_object` reads), whose first
// step gave `has_row`, through at most `limit` rows; each row's object is
// written by `write_object(rows, buffer)`, which returns false for a row it
// skips. Returns the row id to continue after when rows remain. A step error
// is thrown.
template <class WriteObject>
std::optional<std::int64_t> write_page(db::Statement& rows, bool has_row, std::uint32_t limit,
                                       EnvelopeWriter& envelope, WriteObject write_object) {
  std::uint32_t taken = 0;
  std::int64_t last_row = 0;
  for (; has_row; has_row = rows.step()) {
    if (taken == limit) return last_row;
    ++taken;
    last_row = rows.column_int64(0);
    if (write_object(rows, envelope.next_object())) {
      envelope.object_written();
    } else {
      envelope.undo();
    }
  }
  return std::nullopt;
}

// The curated objects made before on this thread, by object id. An object's
// text follows from its id (which stands for its type and shown value), its
// recorded "created" and its enrichment time, so an entry serves again while
// the last two are the texts it was made with.
class MadeObjects {
 public:
  static constexpr std::size_t kMaxKept = 65536;

  // Appends the kept text of `id` when it was made from the same texts.
  bool append_kept(std::string& out, const std::string& id, const std::string& created,
                   const std::optional<std::string>& enriched_at) const {
    const auto kept = objects_.find(id);
    if (kept == objects_.end() || kept->second.created != created ||
        kept->second.enriched_at != enriched_at) {
      return false;
    }
    out += kept->second.text;
    return true;
  }

  void keep(std::string id, std::string created, std::optional<std::string> enriched_at,
            std::string text) {
    if (objects_.size() >= kMaxKept) objects_.clear();
    objects_.insert_or_assign(std::move(id), Made{std::move(created), std::move(enriched_at),
                                                  std::move(text)});
  }

 private:
  struct Made {
    std::string created;
    std::optional<std::string> enriched_at;
    std::string text;
  };
  std::unordered_map<std::string, Made> objects_;
};

MadeObjects& made_objects() {
  thread_local MadeObjects made;
  return made;
}

// Writes the object of one curated row; sets `unrecorded` for a row whose
// identity is not recorded yet (its object is made from the row alone).
bool curated_from_row(db::Statement& rows, std::string& out, bool& unrecorded) {
  if (rows.column_type(1) != db::ColumnType::Text || rows.column_type(2) != db::ColumnType::Text) {
    return false;
  }
  const auto text_or_none = [&](int column) {
    return rows.column_type(column) == db::ColumnType::Text ? rows.column_optional_text(column)
                                                            : std::nullopt;
  };
  if (rows.column_type(3) != db::ColumnType::Text || rows.column_type(4) != db::ColumnType::Text) {
    unrecorded = true;
    return append_curated_object(out, {.type = rows.column_text(1),
                                       .value = rows.column_text(2),
                                       .seen_at = text_or_none(6),
                                       .enriched_at = text_or_none(5),
                                       .enrichment_first_seen = text_or_none(7)});
  }
  CuratedRow row{.type = rows.column_text(1),
                 .value = rows.column_text(2),
                 .enriched_at = text_or_none(5),
                 .object_id = rows.column_text(3),
                 .created = rows.column_text(4)};
  MadeObjects& made = made_objects();
  if (made.append_kept(out, *row.object_id, *row.created, row.enriched_at)) return true;
  std::string text;
  if (!append_curated_object(text, row)) return false;
  out += text;
  made.keep(std::move(*row.object_id), std::move(*row.created), std::move(row.enriched_at),
            std::move(text));
  return true;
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

// Whether a database error means the statement's text does not prepare on
// this database: an SQL error, such as a missing table or column.
bool does_not_prepare(const db::Error& error) { return (error.code() & 0xff) == kSqlError; }

// Writes one page of `sql`'s rows into `envelope`; returns the row id to
// continue after when rows remain. A statement the database does not know
// (also a kept one that fails to prepare again on its first step) writes
// nothing and is reported on `unprepared_log` when given; a file that is no
// database or cannot be read is thrown, as is any later error.
template <class WriteObject>
std::optional<std::int64_t> write_collection(db::CachedConnection& conn, std::string_view sql,
                                             const ObjectsPage& page, EnvelopeWriter& envelope,
                                             const SkipReporter* unprepared_log,
                                             WriteObject write_object) {
  std::optional<db::CachedStatement> rows;
  bool has_row = false;
  try {
    rows.emplace(conn.prepare_cached(sql));
    (*rows)->bind(1, page.after_row);
    (*rows)->bind(2, static_cast<std::int64_t>(page.limit) + 1);
    has_row = (*rows)->step();
  } catch (const db::Error& error) {
    if (!does_not_prepare(error)) throw;
    if (unprepared_log) {
      unprepared_log->report("query failed",
                             fmt::format("prepare failed err={} (table/columns?)", error.what()));
    }
    return std::nullopt;
  }
  return write_page(**rows, has_row, page.limit, envelope, write_object);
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
                             const SkipReporter& skips,
                             const std::function<bool()>& record_identities) {
  if (page.collection == kCuratedCollectionId) {
    for (bool recorded = false;; recorded = true) {
      EnvelopeWriter envelope(page.limit);
      bool unrecorded = false;
      const std::optional<std::int64_t> next_after = write_collection(
          conn, kCuratedQuery, page, envelope, &skips, [&](db::Statement& row, std::string& out) {
            return curated_from_row(row, out, unrecorded);
          });
      // Values served for the first time get their identity recorded, and the
      // page is read again to serve it (one object per id across spellings).
      if (!unrecorded || recorded || !record_identities || !record_identities()) {
        return std::move(envelope).finish(next_after);
      }
    }
  }
  EnvelopeWriter envelope(page.limit);
  std::optional<std::int64_t> next_after;
  if (page.collection == kOsintCollectionId) {
    // Without a stix_objects table taxii-ingest never ran: nothing to serve.
    next_after = write_collection(
        conn, kOsintQuery, page, envelope, nullptr,
        [&](db::Statement& row, std::string& out) { return osint_from_row(row, out, skips); });
  }
  return std::move(envelope).finish(next_after);
}

}  // namespace zelvo::publish

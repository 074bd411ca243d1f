#include "publish/taxii_server/taxii_objects.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "publish/exports/stix_export.hpp"
#include "publish/exports/stix_vocabulary.hpp"
#include "publish/taxii_server/detail/json_append.hpp"
#include "publish/taxii_server/detail/taxii_request.hpp"

namespace zelvo::publish {
namespace {

using Json = nlohmann::json;  // members sorted by name at every level

// Rows after the cursor in row-id order; one more than the page asks for
// tells whether rows remain. The indicators are walked by id from the cursor
// and each one's enrichment found through its unique index; the "+" keeps
// the type index out, which would make SQLite sort every matching row. A
// value stored for several items is one object, served at its first row.
constexpr std::string_view kCuratedQuery =
    "SELECT i.id, i.type, i.value,\n"
    "       COALESCE(i.first_seen_at, i.ingested_at, e.first_seen, e.enriched_at), e.enriched_at\n"
    "FROM iocs i CROSS JOIN ioc_enrichment e\n"
    "WHERE i.id > ?1 AND e.ioc = i.value AND e.ioc_type = i.type\n"
    "  AND e.vt_hits IS NOT NULL AND e.vt_hits > 2\n"
    "  AND +i.type IN ('domain', 'ip', 'url', 'md5', 'sha1', 'sha256', 'email', 'cve')\n"
    "  AND NOT EXISTS (SELECT 1 FROM iocs j\n"
    "                  WHERE j.value = i.value AND j.type = i.type AND j.id < i.id)\n"
    "ORDER BY i.id LIMIT ?2";

// The stored objects are keyed by their STIX id; pages follow the rowid, so a
// replaced object (a newer version) comes again after the rows served before.
constexpr std::string_view kOsintQuery =
    "SELECT rowid, raw FROM stix_objects\n"
    "WHERE type = 'indicator' AND rowid > ?1 ORDER BY rowid LIMIT ?2";

// SQLite's primary result code for an SQL error or missing database object.
constexpr int kSqlError = 1;

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What an answer of `limit` objects is likely to take, so the buffer grows
// rarely; a curated object takes 300 to 400 bytes.
std::size_t expected_envelope_size(std::uint32_t limit) {
  constexpr std::size_t kObjectBytes = 384;
  constexpr std::uint32_t kReservedObjects = 256;
  return 64 + kObjectBytes * std::min(limit, kReservedObjects);
}

// The object path a pattern compares, by indicator type.
std::optional<std::string_view> pattern_path(std::string_view type, std::string_view value) {
  if (type == "ip") {
    return value.find(':') != std::string_view::npos ? "ipv6-addr:value" : "ipv4-addr:value";
  }
  if (type == "domain") return "domain-name:value";
  if (type == "url") return "url:value";
  if (type == "md5") return "file:hashes.MD5";
  if (type == "sha1") return "file:hashes.'SHA-1'";
  if (type == "sha256") return "file:hashes.'SHA-256'";
  if (type == "email") return "email-addr:value";
  return std::nullopt;
}

StixTimes row_times(const CuratedRow& row) {
  return stix_times(read_stored_time(row.seen_at), read_stored_time(row.enriched_at));
}

// `"name":"value"`, the name being one of ours that needs no escaping.
void append_member(std::string& out, std::string_view name, std::string_view value) {
  out += '"';
  out += name;
  out += "\":";
  detail::append_json_string(out, value);
}

void append_vulnerability(std::string& out, const CuratedRow& row) {
  const StixTimes times = row_times(row);
  out += '{';
  append_member(out, "created", times.created);
  if (const auto cve_id = cve_reference_id(row.value)) {
    out += ",\"external_references\":[{\"external_id\":";
    detail::append_json_string(out, *cve_id);
    out += ",\"source_name\":\"cve\"}]";
  }
  out += ',';
  append_member(out, "id", stix_object_id(row.type, row.value));
  out += ',';
  append_member(out, "modified", times.modified);
  out += ',';
  append_member(out, "name", row.value);
  out += R"(,"spec_version":"2.1","type":"vulnerability"})";
}

void append_indicator(std::string& out, const CuratedRow& row, std::string_view path) {
  const StixTimes times = row_times(row);
  out += '{';
  append_member(out, "created", times.created);
  out += ',';
  append_member(out, "id", stix_object_id(row.type, row.value));
  out += R"(,"labels":["malicious-activity"],)";
  append_member(out, "modified", times.modified);
  out += ',';
  append_member(out, "pattern",
                fmt::format(FMT_COMPILE("[{} = '{}']"), path, escape_stix_value(row.value)));
  out += R"(,"pattern_type":"stix","spec_version":"2.1","type":"indicator",)";
  append_member(out, "valid_from", times.created);
  out += '}';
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
      detail::append_json_string(out_, next_token(*next_after));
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

bool curated_from_row(db::Statement& rows, std::string& out) {
  if (rows.column_type(1) != db::ColumnType::Text || rows.column_type(2) != db::ColumnType::Text) {
    return false;
  }
  const auto text_or_none = [&](int column) {
    return rows.column_type(column) == db::ColumnType::Text ? rows.column_optional_text(column)
                                                            : std::nullopt;
  };
  return append_curated_object(out, {.type = rows.column_text(1),
                                     .value = rows.column_text(2),
                                     .seen_at = text_or_none(3),
                                     .enriched_at = text_or_none(4)});
}

bool osint_from_row(db::Statement& rows, std::string& out, const SkipReporter& skips) {
  const std::int64_t row_id = rows.column_int64(0);
  const std::optional<std::string> raw = rows.column_optional_text(1);
  const Json value = raw ? Json::parse(*raw, nullptr, false) : Json(Json::value_t::discarded);
  if (!value.is_object()) {
    skips.report("stored object not JSON",
                 fmt::format("stix_objects row {} is not a JSON object; not served", row_id));
    return false;
  }
  out += dump(value);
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

bool append_curated_object(std::string& out, const CuratedRow& row) {
  if (row.type == "cve") {
    append_vulnerability(out, row);
    return true;
  }
  const std::optional<std::string_view> path = pattern_path(row.type, row.value);
  if (!path) return false;
  append_indicator(out, row, *path);
  return true;
}

std::string objects_envelope(db::CachedConnection& conn, const ObjectsPage& page,
                             const SkipReporter& skips) {
  EnvelopeWriter envelope(page.limit);
  std::optional<std::int64_t> next_after;
  if (page.collection == kCuratedCollectionId) {
    next_after = write_collection(
        conn, kCuratedQuery, page, envelope, &skips,
        [&](db::Statement& row, std::string& out) { return curated_from_row(row, out); });
  } else if (page.collection == kOsintCollectionId) {
    // Without a stix_objects table taxii-ingest never ran: nothing to serve.
    next_after = write_collection(
        conn, kOsintQuery, page, envelope, nullptr,
        [&](db::Statement& row, std::string& out) { return osint_from_row(row, out, skips); });
  }
  return std::move(envelope).finish(next_after);
}

}  // namespace zelvo::publish

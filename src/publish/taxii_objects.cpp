#include "publish/taxii_objects.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "publish/detail/stix_vocabulary.hpp"
#include "publish/detail/taxii_request.hpp"
#include "publish/stix_export.hpp"

namespace zelvo::publish {
namespace {

using Json = nlohmann::json;  // members sorted by name at every level

// Rows after the cursor in row-id order; one more than the page asks for
// tells whether rows remain. The indicators are walked by id from the cursor
// and each one's enrichment found through its unique index; the "+" keeps
// the type index out, which would make SQLite sort every matching row.
constexpr std::string_view kCuratedQuery =
    "SELECT i.id, i.type, i.value,\n"
    "       COALESCE(i.first_seen_at, i.ingested_at, e.first_seen, e.enriched_at)\n"
    "FROM iocs i CROSS JOIN ioc_enrichment e\n"
    "WHERE i.id > ?1 AND e.ioc = i.value AND e.ioc_type = i.type\n"
    "  AND e.vt_hits IS NOT NULL AND e.vt_hits > 2\n"
    "  AND +i.type IN ('domain', 'ip', 'url', 'md5', 'sha1', 'sha256', 'email', 'cve')\n"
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

// The row's first-seen text as a STIX timestamp, when it reads as a time.
std::optional<std::string> valid_from(const std::optional<std::string>& seen_at) {
  if (!seen_at) return std::nullopt;
  std::optional<UtcTime> time = parse_rfc3339(*seen_at);
  if (!time) time = parse_sqlite_datetime(*seen_at);
  if (!time) return std::nullopt;
  return stix_timestamp(*time);
}

Json base_object(std::string_view type, const std::string& timestamp, const StixStamp& stamp) {
  Json object;
  object["type"] = type;
  object["spec_version"] = "2.1";
  object["id"] = fmt::format("{}--{}", type, stamp.new_uuid());
  object["created"] = timestamp;
  object["modified"] = timestamp;
  return object;
}

Json vulnerability_object(const CuratedRow& row, const std::string& timestamp,
                          const StixStamp& stamp) {
  Json object = base_object("vulnerability", timestamp, stamp);
  object["name"] = row.value;
  if (const auto cve_id = detail::cve_reference_id(row.value)) {
    object["external_references"] =
        Json::array({{{"source_name", "cve"}, {"external_id", *cve_id}}});
  }
  return object;
}

struct PageRows {
  std::vector<std::string> objects;
  std::optional<std::int64_t> next_after;  // set when rows remain
};

// Steps `rows` (columns: row id, then what `to_object` reads) into at most
// `limit` objects. A step error is thrown.
template <class ToObject>
PageRows read_page(db::Statement& rows, std::uint32_t limit, ToObject to_object) {
  PageRows page;
  std::uint32_t taken = 0;
  std::int64_t last_row = 0;
  while (rows.step()) {
    if (taken == limit) {
      page.next_after = last_row;
      break;
    }
    ++taken;
    last_row = rows.column_int64(0);
    if (std::optional<std::string> object = to_object(rows)) {
      page.objects.push_back(std::move(*object));
    }
  }
  return page;
}

std::optional<std::string> curated_from_row(db::Statement& rows, const StixStamp& stamp) {
  if (rows.column_type(1) != db::ColumnType::Text || rows.column_type(2) != db::ColumnType::Text) {
    return std::nullopt;
  }
  return curated_object_text(
      {.type = rows.column_text(1),
       .value = rows.column_text(2),
       .seen_at = rows.column_type(3) == db::ColumnType::Text ? rows.column_optional_text(3)
                                                              : std::nullopt},
      stamp);
}

std::optional<std::string> osint_from_row(db::Statement& rows, const SkipReporter& skips) {
  const std::int64_t row_id = rows.column_int64(0);
  const std::optional<std::string> raw = rows.column_optional_text(1);
  const Json value = raw ? Json::parse(*raw, nullptr, false) : Json(Json::value_t::discarded);
  if (!value.is_object()) {
    skips.report("stored object not JSON",
                 fmt::format("stix_objects row {} is not a JSON object; not served", row_id));
    return std::nullopt;
  }
  return dump(value);
}

std::optional<db::Statement> prepare_page(db::Connection& conn, std::string_view sql,
                                          const ObjectsPage& page, const SkipReporter* skips) {
  try {
    db::Statement rows = conn.prepare(sql);
    rows.bind(1, page.after_row);
    rows.bind(2, static_cast<std::int64_t>(page.limit) + 1);
    return rows;
  } catch (const db::Error& error) {
    // Only a statement the database does not know (a missing table or
    // column) means "nothing to serve"; a file that is no database or
    // cannot be read is an error of the request.
    if ((error.code() & 0xff) != kSqlError) throw;
    if (skips) {
      skips->report("query failed",
                    fmt::format("prepare failed err={} (table/columns?)", error.what()));
    }
    return std::nullopt;
  }
}

std::string envelope_text(const PageRows& page) {
  std::string out = "{\"objects\":[";
  for (std::size_t i = 0; i < page.objects.size(); ++i) {
    if (i > 0) out += ',';
    out += page.objects[i];
  }
  out += "],\"more\":";
  if (page.next_after) {
    out += "true,\"next\":";
    out += dump(next_token(*page.next_after));
  } else {
    out += "false";
  }
  out += '}';
  return out;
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

std::optional<std::string> curated_object_text(const CuratedRow& row, const StixStamp& stamp) {
  const std::string& timestamp = stamp.timestamp;
  if (row.type == "cve") return dump(vulnerability_object(row, timestamp, stamp));
  const std::optional<std::string_view> path = pattern_path(row.type, row.value);
  if (!path) return std::nullopt;
  Json object = base_object("indicator", timestamp, stamp);
  object["labels"] = Json::array({"malicious-activity"});
  object["pattern"] = fmt::format("[{} = '{}']", *path, escape_stix_value(row.value));
  object["pattern_type"] = "stix";
  object["valid_from"] = valid_from(row.seen_at).value_or(timestamp);
  return dump(object);
}

std::string objects_envelope(db::Connection& conn, const ObjectsPage& page, const StixStamp& stamp,
                             const SkipReporter& skips) {
  PageRows rows;
  if (page.collection == kCuratedCollectionId) {
    if (auto statement = prepare_page(conn, kCuratedQuery, page, &skips)) {
      rows = read_page(*statement, page.limit,
                       [&](db::Statement& row) { return curated_from_row(row, stamp); });
    }
  } else if (page.collection == kOsintCollectionId) {
    // Without a stix_objects table taxii-ingest never ran: nothing to serve.
    if (auto statement = prepare_page(conn, kOsintQuery, page, nullptr)) {
      rows = read_page(*statement, page.limit,
                       [&](db::Statement& row) { return osint_from_row(row, skips); });
    }
  }
  return envelope_text(rows);
}

}  // namespace zelvo::publish

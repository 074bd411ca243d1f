/*
 * Builds one SQLite query from the export options, binds the kind, the limit and the optional
 * window, and streams each result row as one NDJSON line into an atomic file that replaces the
 * target only after the last row. build_export_sql decides which placeholders the SQL holds, so
 * export_artifacts_ndjson must bind ?3 and ?4 under the very same days >= 1 test. The JSON member
 * order comes from artifact_export_line, not from the column order of the SELECT.
 */
#include "extract/artifact_export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/json/json_dump.hpp"
#include "common/platform/atomic_file.hpp"

namespace zelvo::extract {
namespace {

std::string build_export_sql(const ArtifactExportQuery& query) {
  std::string sql =
      "SELECT a.kind, a.name, a.content, it.source, it.title, it.published_at, it.item_url\n"
      "FROM artifacts a\n"
      "JOIN items it ON it.id = a.item_id\n"
      "WHERE a.kind = ?1\n";
  // ?3 and ?4 only exist when the window is on; with days = 7 the bound pair reads as
  // datetime(now, '-7 days').
  if (query.days >= 1) {
    sql += "AND datetime(COALESCE(it.published_at, it.first_seen_at)) >= datetime(?3, ?4)\n";
  }
  if (!query.include_junk) sql += "AND it.is_junk=0\n";
  // An item with neither time gets a NULL key, which SQLite sorts last in descending order.
  sql +=
      "ORDER BY datetime(COALESCE(it.published_at, it.first_seen_at)) DESC\n"
      "LIMIT ?2";
  return sql;
}

}  // namespace

std::string artifact_export_line(const ArtifactExportRow& row) {
  // ordered_json keeps insertion order, so inserting the members alphabetically is what gives the
  // byte-sorted order; reordering these lines changes every exported line.
  nlohmann::ordered_json object;
  object["content"] = row.content;
  object["item_url"] = row.item_url;
  object["kind"] = row.kind;
  object["name"] = row.name;
  object["published_at"] = row.published_at;
  object["source"] = row.source;
  object["title"] = row.title;
  std::string line = dump_json(object);
  line += '\n';
  return line;
}

void export_artifacts_ndjson(db::Connection& conn, const ArtifactExportQuery& query,
                             const std::filesystem::path& out_path, UtcTime now) {
  db::Statement rows = conn.prepare(build_export_sql(query));
  // A limit beyond SQLite's integer range means no limit.
  const auto max_limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  rows.bind(1, query.kind).bind(2, static_cast<std::int64_t>(std::min(query.limit, max_limit)));
  if (query.days >= 1) {
    rows.bind(3, format_sqlite_datetime(now)).bind(4, fmt::format("-{} days", query.days));
  }
  // If a step or write throws, commit is never reached and the existing file at out_path is left
  // as it was.
  platform::AtomicFile file(out_path);
  while (rows.step()) {
    // Column indexes follow the SELECT list: 0 kind, 1 name, 2 content, 3 source, 4 title, 5
    // published_at, 6 item_url.
    file.write(artifact_export_line({.content = rows.column_text(2),
                                     .item_url = rows.column_text(6),
                                     .kind = rows.column_text(0),
                                     .name = rows.column_text(1),
                                     .published_at = rows.column_text(5),
                                     .source = rows.column_text(3),
                                     .title = rows.column_text(4)}));
  }
  // Reached even when no row matched, after no writes.
  file.commit();
}

}  // namespace zelvo::extract

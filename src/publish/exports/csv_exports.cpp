/*
 * Builds each CSV export by picking a column list and a matching header, running a window query or
 * a fixed join, and handing the prepared statement to detail::write_csv, which writes the header
 * and one record per row. The `export` and `export-iocs` writers wrap their arguments in a 14-day
 * ExportWindow, while the `auto-export` writers take the caller's window. Only export_ioc_csv
 * creates the output folder, and it does so after the query is prepared, so a bad query leaves the
 * file system untouched.
 */
#include "publish/exports/csv_exports.hpp"

#include <array>
#include <string_view>

#include "publish/exports/detail/csv_file.hpp"
#include "publish/exports/detail/output_folder.hpp"
#include "publish/reports/window_query.hpp"

namespace zelvo::publish {
namespace {

constexpr std::int64_t kRecentDays = 14;

constexpr std::array<std::string_view, 7> kIocHeader = {
    "type", "value", "source", "title", "published_at", "country", "confidence"};
// The order must match kIocHeader column for column, because write_csv reads the first
// header.size() columns by position.
constexpr std::string_view kIocColumns =
    "i.type, i.value, it.source, it.title, it.published_at, it.country, it.confidence";

void write_ioc_rows(db::Connection& conn, const std::filesystem::path& path,
                    const ExportWindow& window) {
  auto rows = prepare_window_iocs(conn, kIocColumns, window);
  detail::write_csv(rows, kIocHeader, path);
}

// The window ends at `now` and reaches back kRecentDays; `limit` and `include_junk` pass through
// unchanged.
ExportWindow recent_window(std::uint64_t limit, bool include_junk, UtcTime now) {
  return {.days = kRecentDays, .include_junk = include_junk, .limit = limit, .now = now};
}

}  // namespace

void export_items_csv(db::Connection& conn, const std::filesystem::path& path, std::uint64_t limit,
                      bool include_junk, UtcTime now) {
  constexpr std::array<std::string_view, 8> kHeader = {
      "published_at", "source", "title", "author", "country", "confidence", "item_url", "summary"};
  auto rows = prepare_window_items(
      conn, "published_at, source, title, author, country, confidence, item_url, summary",
      recent_window(limit, include_junk, now));
  detail::write_csv(rows, kHeader, path);
}

void export_recent_iocs_csv(db::Connection& conn, const std::filesystem::path& path,
                            std::uint64_t limit, bool include_junk, UtcTime now) {
  write_ioc_rows(conn, path, recent_window(limit, include_junk, now));
}

void write_articles_csv(db::Connection& conn, const std::filesystem::path& path,
                        const ExportWindow& window) {
  constexpr std::array<std::string_view, 8> kHeader = {"published_at", "first_seen_at", "source",
                                                       "title",        "author",        "country",
                                                       "confidence",   "item_url"};
  auto rows = prepare_window_items(
      conn, "published_at, first_seen_at, source, title, author, country, confidence, item_url",
      window);
  detail::write_csv(rows, kHeader, path);
}

void write_iocs_csv(db::Connection& conn, const std::filesystem::path& path,
                    const ExportWindow& window) {
  write_ioc_rows(conn, path, window);
}

std::uint64_t export_ioc_csv(db::Connection& conn, const std::filesystem::path& path) {
  constexpr std::array<std::string_view, 8> kHeader = {"type",       "value",       "vt_score",
                                                       "vt_hits",    "anyrun_tags", "hybrid_tags",
                                                       "first_seen", "last_seen"};
  // The LEFT JOIN keeps indicators with no enrichment row: their enrichment columns come out NULL
  // and are written as empty fields, and first_seen falls back to the indicator's first_seen_at.
  // Rows with the same type and value keep id order.
  auto rows = conn.prepare(
      "SELECT i.type, i.value, e.vt_score, e.vt_hits, e.anyrun_tags, e.hybrid_tags,\n"
      "       COALESCE(e.first_seen, i.first_seen_at), e.last_seen\n"
      "FROM iocs i\n"
      "LEFT JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type\n"
      "ORDER BY i.type, i.value, i.id");
  // The folder is made only after prepare succeeds, so a query error creates nothing.
  detail::create_parent_folder(path);
  return detail::write_csv(rows, kHeader, path);
}

}  // namespace zelvo::publish

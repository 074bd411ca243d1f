/*
 * Tags items by name: a tag is found or created, linked to an item found by its URL, and the tags
 * of an item or the items of a tag are written out line by line. Tag names identify tags; `kind`
 * is stored only when a tag is first created.
 */
#include "extract/tags.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "common/db/item_lookup.hpp"

namespace zelvo::extract {
namespace {

std::optional<std::int64_t> query_tag_id(db::Connection& conn, std::string_view name) {
  db::Statement row = conn.prepare("SELECT id FROM tags WHERE name=?1");
  row.bind_all(name);
  if (!row.step()) return std::nullopt;
  return row.column_int64(0);
}

std::int64_t find_or_create_tag(db::Connection& conn, std::string_view name,
                                std::string_view kind) {
  // An existing tag keeps its stored kind; the `kind` passed here is then ignored.
  if (const auto existing = query_tag_id(conn, name)) return *existing;
  conn.prepare("INSERT INTO tags(name, kind) VALUES (?1,?2)").bind_all(name, kind).run();
  // The id comes from the insert just run on this same connection.
  return conn.last_insert_rowid();
}

std::string build_find_by_tag_sql(bool include_junk) {
  std::string sql =
      "SELECT it.source, it.title, it.item_url, it.published_at FROM items it "
      "JOIN item_tags jt ON jt.item_id = it.id JOIN tags t ON t.id = jt.tag_id "
      "WHERE t.name = ?1 AND datetime(COALESCE(it.published_at, it.first_seen_at)) >= "
      "datetime(?2, ?3) ";
  if (!include_junk) sql += "AND it.is_junk=0 ";
  // Newest first, at most 200 rows.
  sql += "ORDER BY datetime(COALESCE(it.published_at, it.first_seen_at)) DESC LIMIT 200";
  return sql;
}

}  // namespace

void add_tag(db::Connection& conn, std::string_view item_url, std::string_view name,
             std::string_view kind) {
  const std::int64_t item_id = db::find_item_id_by_url(conn, item_url);
  const std::int64_t tag_id = find_or_create_tag(conn, name, kind);
  // OR IGNORE turns a link that breaks a table constraint into a no-op instead of an error.
  conn.prepare("INSERT OR IGNORE INTO item_tags(item_id, tag_id) VALUES (?1,?2)")
      .bind_all(item_id, tag_id)
      .run();
}

void list_tags(db::Connection& conn, std::string_view item_url, LineWriter& out) {
  db::Statement rows = conn.prepare(
      "SELECT t.name, t.kind FROM item_tags it JOIN tags t ON it.tag_id=t.id "
      "WHERE it.item_id = (SELECT id FROM items WHERE item_url=?1)");
  rows.bind_all(item_url);
  out.line(fmt::format("Tags for {}", item_url));
  while (rows.step()) out.line(fmt::format(" - {} ({})", rows.column_text(0), rows.column_text(1)));
}

void find_items_by_tag(db::Connection& conn, std::string_view name, std::int64_t days,
                       bool include_junk, UtcTime now, LineWriter& out) {
  db::Statement rows = conn.prepare(build_find_by_tag_sql(include_junk));
  rows.bind_all(name, format_sqlite_datetime(now), fmt::format("-{} days", days));
  out.line(fmt::format("[+] Items tagged '{}':", name));
  while (rows.step()) {
    out.line(fmt::format(" - [{}] {}  ({})", rows.column_text(0), rows.column_text(1),
                         rows.column_text(3)));
    // Each item's URL follows its summary line, indented.
    out.line("   " + rows.column_text(2));
  }
}

}  // namespace zelvo::extract

/*
 * Shared helpers for import holder items. They build a URL slug from a name, pick a file name for
 * titles, render paths as valid UTF-8, insert a holder and return its id, and insert import
 * indicators after the indicator check. Indicators the check refuses go to the skip reporter
 * instead of the table. The statement-taking insert can reuse one prepared statement across many
 * rows, while the connection-taking forms prepare one per call.
 */
#include "ingest/store/holder_item.hpp"

#include "common/db/item_lookup.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "extract/indicator_check.hpp"
#include "extract/ioc_store.hpp"

namespace zelvo::ingest {
namespace {

bool keeps_in_slug(char c) {
  return ascii::is_alpha(c) || ascii::is_digit(c) || c == '-' || c == ':';
}

}  // namespace

// Letters, digits, '-' and ':' are kept and anything else becomes '_'. A character of several
// bytes becomes a single '_', e.g. "a é/b" gives "a___b".
std::string import_name_slug(std::string_view name) {
  std::string slug;
  slug.reserve(name.size());
  for (std::size_t offset = 0; offset < name.size();) {
    const text::DecodedChar character = text::decode_at(name, offset);
    const bool kept = character.length == 1 && keeps_in_slug(name[offset]);
    slug += kept ? name[offset] : '_';
    offset += character.length;
  }
  return slug;
}

std::optional<std::string> ordinary_file_name(const std::filesystem::path& path) {
  // Trailing separators and "." components do not count: "a/b/." names "b".
  std::optional<std::string> last;
  // The empty component of a trailing separator is skipped, so "a/b/" names "b".
  for (const auto& component : path) {
    const std::string name = component.string();
    if (name.empty() || name == ".") continue;
    last = name;
  }
  // A last component of "..", a root directory or a root name is not an ordinary file name.
  const bool ordinary = last && *last != ".." && *last != path.root_directory().string() &&
                        *last != path.root_name().string();
  return ordinary ? last : std::nullopt;
}

std::string path_text(const std::filesystem::path& path) {
  return text::to_valid_utf8(path.string());
}

std::int64_t insert_holder_item(db::Connection& conn, const HolderItem& holder,
                                std::string_view now_text) {
  // now_text fills the ingested, published and first-seen times. When the insert is ignored, the
  // lookup below returns the id of the row already stored under item_url, and that row is left
  // unchanged.
  conn.prepare(
          "INSERT OR IGNORE INTO items(source, source_url, item_url, title, author, ingested_at, "
          "published_at, first_seen_at, is_junk, country, confidence, content, summary) "
          "VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?5, ?5, 0, NULL, NULL, ?6, NULL)")
      .bind_all(holder.source, holder.source_url, holder.item_url, holder.title, now_text,
                holder.content)
      .run();
  return db::find_item_id_by_url(conn, holder.item_url);
}

bool insert_import_ioc(db::Statement& insert, std::int64_t item_id, std::string_view type,
                       std::string_view value, std::string_view now_text,
                       const SkipReporter& skips) {
  // A refused value is reported and not written, and it returns false like a row already present.
  if (auto refusal = extract::indicator_refusal(type, value)) {
    skips.report(extract::kRefusedIndicatorKind,
                 extract::refused_indicator_line(type, value, *refusal));
    return false;
  }
  // The statement is shared across calls, so it is reset before binding and again after running to
  // leave it ready for the next row.
  insert.reset();
  insert.bind_all(item_id, type, value, now_text, now_text);
  const bool added = insert.run() > 0;
  insert.reset();
  return added;
}

bool insert_import_ioc(db::Connection& conn, std::int64_t item_id, std::string_view type,
                       std::string_view value, std::string_view now_text,
                       const SkipReporter& skips) {
  // A statement is prepared per call, which suits single inserts outside a loop.
  db::Statement insert = conn.prepare(extract::kInsertIocSql);
  return insert_import_ioc(insert, item_id, type, value, now_text, skips);
}

bool insert_offline_ioc(db::Connection& conn, std::int64_t item_id, std::string_view value,
                        std::string_view now_text, const SkipReporter& skips) {
  // CVE names are stored as indicators of type "cve" under the same check.
  return insert_import_ioc(conn, item_id, "cve", value, now_text, skips);
}

}  // namespace zelvo::ingest

/*
 * Reads the console's tables: recent items, IOCs joined with their enrichment, a text search over
 * items and the item count. Each query goes through the connection's cached prepared statement and
 * maps rows by column position into row structs. The column order of each SQL text must therefore
 * match the indexes its mapper reads.
 */
#include "desktop/item_queries.hpp"

#include "common/db/typed_columns.hpp"
#include "common/text/text.hpp"
#include "desktop/item_time.hpp"

namespace zelvo::desktop {
namespace {

// Each row gets a sort key: published_at, else first_seen_at, else the current timestamp. Rows are
// ordered newest first, and a null title reads as ''.
constexpr std::string_view kRecentItemsSql =
    "SELECT id, IFNULL(title, '') AS title, item_url AS url, confidence, source, "
    "COALESCE(published_at, first_seen_at, CURRENT_TIMESTAMP) AS pub "
    "FROM items ORDER BY datetime(pub) DESC LIMIT ?1";

// The LEFT JOIN keeps IOCs that have no enrichment; their enrichment columns come back null. The
// match needs both value and type, URL indicators are left out case-insensitively, and the newest
// IOC id comes first.
constexpr std::string_view kIocEnrichmentSql =
    "SELECT i.item_id, i.value, i.type, e.vt_hits, e.first_seen, e.enriched_at "
    "FROM iocs i LEFT JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type "
    "WHERE LOWER(i.type) != 'url' ORDER BY i.id DESC LIMIT ?1";

// The join repeats an item once per IOC, and DISTINCT collapses the copies. An item matches when
// its URL, its content or any of its IOC values contains the pattern. Items without published_at
// sort last, because SQLite places nulls first in ascending order.
constexpr std::string_view kSearchSql =
    "SELECT DISTINCT i.id, i.source, i.source_url, i.item_url, i.title, i.author, "
    "i.ingested_at, i.published_at, i.first_seen_at, i.is_junk, i.country, i.confidence, "
    "i.content, i.summary "
    "FROM items i LEFT JOIN iocs io ON io.item_id = i.id "
    "WHERE lower(i.item_url) LIKE lower(?1) OR lower(COALESCE(i.content, '')) LIKE lower(?1) "
    "OR lower(COALESCE(io.value, '')) LIKE lower(?1) "
    "ORDER BY datetime(i.published_at) DESC LIMIT ?2";

constexpr std::string_view kCountSql = "SELECT COUNT(*) FROM items";

// The indexes follow kSearchSql's column list, 0 to 13.
SearchHit map_search_hit(const db::Statement& row) {
  return {.id = db::integer_column(row, 0),
          .source = db::text_column(row, 1),
          .source_url = db::text_column(row, 2),
          .item_url = db::text_column(row, 3),
          .title = db::optional_text_column(row, 4),
          .author = db::optional_text_column(row, 5),
          .ingested_at = db::optional_text_column(row, 6),
          .published_at = db::optional_text_column(row, 7),
          .first_seen_at = db::optional_text_column(row, 8),
          .is_junk = db::integer_column(row, 9),
          .country = db::optional_text_column(row, 10),
          .confidence = db::optional_text_column(row, 11),
          .content = db::optional_text_column(row, 12),
          .summary = db::optional_text_column(row, 13)};
}

}  // namespace

ItemRow map_item_row(const db::Statement& row, UtcTime now) {
  return {.id = db::integer_column(row, 0),
          .title = db::text_column(row, 1),
          .url = db::text_column(row, 2),
          .confidence = db::optional_text_column(row, 3),
          .source = db::text_column(row, 4),
          .published = normalise_published(db::text_column(row, 5), now)};
}

IocRow map_ioc_row(const db::Statement& row) {
  return {.item_id = db::integer_column(row, 0),
          .value = db::text_column(row, 1),
          .type = db::text_column(row, 2),
          .vt_hits = db::optional_integer_column(row, 3),
          .first_seen = db::optional_text_column(row, 4),
          .enriched_at = db::optional_text_column(row, 5)};
}

std::vector<ItemRow> load_recent_items(db::CachedConnection& db, std::int64_t limit, UtcTime now) {
  auto rows = db.prepare_cached(kRecentItemsSql);
  rows->bind(1, limit);
  std::vector<ItemRow> items;
  while (rows->step()) items.push_back(map_item_row(*rows, now));
  return items;
}

std::vector<IocRow> load_ioc_enrichment(db::CachedConnection& db, std::int64_t limit) {
  auto rows = db.prepare_cached(kIocEnrichmentSql);
  rows->bind(1, limit);
  std::vector<IocRow> iocs;
  while (rows->step()) iocs.push_back(map_ioc_row(*rows));
  return iocs;
}

std::vector<SearchHit> search_items(db::CachedConnection& db, std::string_view query,
                                    std::int64_t limit) {
  // A blank or all-space query returns no hits without touching the database.
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return {};
  auto rows = db.prepare_cached(kSearchSql);
  // The trimmed query is wrapped for a substring match, so "  evil.com " becomes "%evil.com%". Any
  // '%' or '_' the user types also acts as a LIKE wildcard.
  rows->bind_all("%" + std::string(trimmed) + "%", limit);
  std::vector<SearchHit> hits;
  while (rows->step()) hits.push_back(map_search_hit(*rows));
  return hits;
}

std::int64_t count_items(db::CachedConnection& db) {
  auto rows = db.prepare_cached(kCountSql);
  // COUNT(*) yields one row; a missing row is reported as NoRowError rather than read as zero.
  if (!rows->step()) throw db::NoRowError();
  return db::integer_column(*rows, 0);
}

}  // namespace zelvo::desktop

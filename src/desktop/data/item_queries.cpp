#include "desktop/data/item_queries.hpp"

#include "common/db/typed_columns.hpp"
#include "common/text/text.hpp"
#include "desktop/data/detail/text_match_function.hpp"
#include "desktop/data/item_time.hpp"

namespace zelvo::desktop {
namespace {

constexpr std::string_view kRecentItemsSql =
    "SELECT id, IFNULL(title, '') AS title, item_url AS url, confidence, source, "
    "COALESCE(published_at, first_seen_at, CURRENT_TIMESTAMP) AS pub "
    "FROM items ORDER BY datetime(pub) DESC LIMIT ?1";

constexpr std::string_view kIocEnrichmentSql =
    "SELECT i.item_id, i.value, i.type, e.vt_hits, e.first_seen, e.enriched_at "
    "FROM iocs i LEFT JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type "
    "WHERE LOWER(i.type) != 'url' ORDER BY i.id DESC LIMIT ?1";

// The search: the matching items' ids and publication times first, sorted
// and cut to the limit, and only then their whole rows, so the sort never
// carries article texts. An item is one row however many of its indicators
// match: the matching indicators' items are gathered once into a set (not
// joined and made DISTINCT). Items of the same time are listed newest id
// first, so the order is the same on every run and in the in-memory index
// (search_index). MATCH stands for the test of one
// column against ?1: LIKE with the "%query%" pattern when the query holds a
// LIKE wildcard, else the faster zelvo_icontains with the query itself; both
// ignore ASCII case only, as lower() would.
constexpr std::string_view kSearchTemplate =
    "WITH hits AS (SELECT i.id AS id, datetime(i.published_at) AS published FROM items i "
    "WHERE MATCH(i.item_url) OR MATCH(i.content) "
    "OR i.id IN (SELECT io.item_id FROM iocs io WHERE MATCH(io.value)) "
    "ORDER BY published DESC, id DESC LIMIT ?2) "
    "SELECT i.id, i.source, i.source_url, i.item_url, i.title, i.author, i.ingested_at, "
    "i.published_at, i.first_seen_at, i.is_junk, i.country, i.confidence, i.content, i.summary "
    "FROM hits JOIN items i ON i.id = hits.id ORDER BY hits.published DESC, hits.id DESC";

// kSearchTemplate with each MATCH(column) written as `before` column `after`.
std::string search_sql(std::string_view before, std::string_view after) {
  std::string sql(kSearchTemplate);
  for (std::size_t at = sql.find("MATCH("); at != std::string::npos; at = sql.find("MATCH(", at)) {
    const std::size_t close = sql.find(')', at);
    const std::string column = sql.substr(at + 6, close - at - 6);
    const std::string test = std::string(before) + column + std::string(after);
    sql.replace(at, close + 1 - at, test);
    at += test.size();
  }
  return sql;
}

const std::string& like_search_sql() {
  static const std::string sql = search_sql("COALESCE(", ", '') LIKE ?1");
  return sql;
}

const std::string& contains_search_sql() {
  static const std::string sql = search_sql(std::string(detail::kIcontainsFunction) + "(", ", ?1)");
  return sql;
}

// The statement of the contains search, registering its function on the
// connection the first time.
db::CachedStatement prepare_contains_search(db::CachedConnection& db) {
  try {
    return db.prepare_cached(contains_search_sql());
  } catch (const db::Error&) {
    detail::register_icontains(db.connection());
    return db.prepare_cached(contains_search_sql());
  }
}

constexpr std::string_view kCountSql = "SELECT COUNT(*) FROM items";

constexpr std::string_view kSearchHitSql =
    "SELECT id, source, source_url, item_url, title, author, ingested_at, published_at, "
    "first_seen_at, is_junk, country, confidence, content, summary FROM items WHERE id = ?1";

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
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return {};
  // A NUL byte cuts LIKE's pattern short: only LIKE itself knows how.
  const bool wildcards =
      trimmed.find_first_of(std::string_view("%_\0", 3)) != std::string_view::npos;
  auto rows = wildcards ? db.prepare_cached(like_search_sql()) : prepare_contains_search(db);
  std::string pattern;
  if (wildcards) pattern += '%';
  pattern += trimmed;
  if (wildcards) pattern += '%';
  rows->bind_all(pattern, limit);
  std::vector<SearchHit> hits;
  while (rows->step()) hits.push_back(map_search_hit(*rows));
  return hits;
}

std::optional<SearchHit> load_search_hit(db::CachedConnection& db, std::int64_t id) {
  auto row = db.prepare_cached(kSearchHitSql);
  row->bind(1, id);
  if (!row->step()) return std::nullopt;
  return map_search_hit(*row);
}

std::int64_t count_items(db::CachedConnection& db) {
  auto rows = db.prepare_cached(kCountSql);
  if (!rows->step()) throw db::NoRowError();
  return db::integer_column(*rows, 0);
}

}  // namespace zelvo::desktop

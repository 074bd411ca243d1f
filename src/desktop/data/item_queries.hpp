#pragma once
// The console's own reads of the shared database: the recent items, the
// stored indicators with their enrichment, the keyword search and the item
// count. Each runs on the connection it is given, through its statement
// cache, on the caller's thread, and writes nothing. A value of another kind
// than its field wants (a NULL where text is required) fails the whole read
// with the database error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/statement_cache.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::desktop {

// One row of the items list.
struct ItemRow {
  std::int64_t id = 0;
  std::string title;  // empty when the item has none
  std::string url;
  std::optional<std::string> confidence;
  std::string source;
  std::string published;  // normalised publication time, "2025-03-14T09:30:15Z"
  friend bool operator==(const ItemRow&, const ItemRow&) = default;
};

// One row of the IOC list: an indicator with its enrichment, when it has one.
struct IocRow {
  std::int64_t item_id = 0;
  std::string value;
  std::string type;
  std::optional<std::int64_t> vt_hits;
  std::optional<std::string> first_seen;
  std::optional<std::string> enriched_at;
  friend bool operator==(const IocRow&, const IocRow&) = default;
};

// One search result: the item's fourteen columns.
struct SearchHit {
  std::int64_t id = 0;
  std::string source;
  std::string source_url;
  std::string item_url;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> ingested_at;
  std::optional<std::string> published_at;
  std::optional<std::string> first_seen_at;
  std::int64_t is_junk = 0;
  std::optional<std::string> country;
  std::optional<std::string> confidence;
  std::optional<std::string> content;
  std::optional<std::string> summary;
};

// The newest `limit` items by COALESCE(published_at, first_seen_at, now),
// junk included; times SQLite cannot read sort last. `now` stands in for a
// publication time that does not read as RFC 3339.
std::vector<ItemRow> load_recent_items(db::CachedConnection& db, std::int64_t limit, UtcTime now);

// The newest `limit` indicator rows that are not URLs (in any letter case),
// each with the enrichment of its value and type.
std::vector<IocRow> load_ioc_enrichment(db::CachedConnection& db, std::int64_t limit);

// Items whose URL, content or any indicator value contains `query` (trimmed),
// ignoring ASCII case; "%" and "_" keep their LIKE meaning. Each item once,
// newest publication first, items without one last, newest id first among
// items of the same time. A blank query returns
// nothing without touching the database. A query without wildcards is
// matched by a text function that the search registers on the connection
// the first time it needs it.
std::vector<SearchHit> search_items(db::CachedConnection& db, std::string_view query,
                                    std::int64_t limit);

// The row of item `id` as a search result; none when there is no such item.
std::optional<SearchHit> load_search_hit(db::CachedConnection& db, std::int64_t id);

// The number of items.
std::int64_t count_items(db::CachedConnection& db);

// Builds one record from the current row of the matching read.
ItemRow map_item_row(const db::Statement& row, UtcTime now);
IocRow map_ioc_row(const db::Statement& row);

}  // namespace zelvo::desktop

#pragma once
// Finding an article item's id by its item URL.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::db {

// The statement every item-id lookup runs; ?1 is the item URL.
inline constexpr std::string_view kItemIdByUrlSql = "SELECT id FROM items WHERE item_url = ?1";

// Runs a statement prepared from kItemIdByUrlSql for `item_url` (it is reset
// first, so one statement serves many lookups) and returns column 0 of the
// first row. Throws db::NoRowError when there is no row, db::Error on failure.
std::int64_t map_item_id_row(db::Statement& statement, std::string_view item_url);

// The id, or none when no row has the URL or the lookup fails in any way.
std::optional<std::int64_t> find_item_id(db::Connection& conn, std::string_view item_url);

// The id; throws db::NoRowError or the database error.
std::int64_t find_item_id_by_url(db::Connection& conn, std::string_view item_url);

// The lookups of the single-feed and single-page commands, on a statement the
// caller prepared from kItemIdByUrlSql; as map_item_id_row.
inline std::int64_t query_item_id_for_single_feed(db::Statement& statement,
                                                  std::string_view item_url) {
  return map_item_id_row(statement, item_url);
}
inline std::int64_t query_item_id_for_single_url(db::Statement& statement,
                                                 std::string_view item_url) {
  return map_item_id_row(statement, item_url);
}

}  // namespace zelvo::db

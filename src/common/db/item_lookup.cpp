/*
 * Looks up items by item_url or by id with a freshly prepared statement each, turning an absent
 * row into NoRowError naming the searched value.
 */
#include "common/db/item_lookup.hpp"

#include <string>

namespace zelvo::db {

std::int64_t find_item_id_by_url(Connection& conn, std::string_view item_url) {
  Statement statement = conn.prepare("SELECT id FROM items WHERE item_url = ?1");
  statement.bind(1, item_url);
  // Only the first row is read.
  if (!statement.step()) throw NoRowError("no item with URL " + std::string(item_url));
  return statement.column_int64(0);
}

void require_item_id(Connection& conn, std::int64_t item_id) {
  Statement statement = conn.prepare("SELECT 1 FROM items WHERE id = ?1");
  statement.bind(1, item_id);
  if (!statement.step()) throw NoRowError("no item with id " + std::to_string(item_id));
}

}  // namespace zelvo::db

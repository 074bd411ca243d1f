/*
 * Looks up an item id by exact URL, throwing db::NoRowError when the query returns no row.
 */
#include "extract/item_lookup.hpp"

namespace zelvo::extract {

std::int64_t query_item_id_by_url(db::Connection& conn, std::string_view item_url) {
  db::Statement statement = conn.prepare("SELECT id FROM items WHERE item_url=?1");
  statement.bind_all(item_url);
  if (!statement.step()) throw db::NoRowError();
  return statement.column_int64(0);
}

}  // namespace zelvo::extract

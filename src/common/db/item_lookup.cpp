#include "common/db/item_lookup.hpp"

namespace zelvo::db {

std::int64_t find_item_id_by_url(Connection& conn, std::string_view item_url) {
  Statement statement = conn.prepare("SELECT id FROM items WHERE item_url = ?1");
  statement.bind(1, item_url);
  if (!statement.step()) throw NoRowError();
  return statement.column_int64(0);
}

}  // namespace zelvo::db

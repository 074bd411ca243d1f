#include "common/db/item_lookup.hpp"

namespace zelvo::db {

std::int64_t map_item_id_row(db::Statement& statement, std::string_view item_url) {
  statement.reset();
  statement.bind(1, item_url);
  if (!statement.step()) throw db::NoRowError();
  return statement.column_int64(0);
}

std::optional<std::int64_t> find_item_id(db::Connection& conn, std::string_view item_url) {
  try {
    return find_item_id_by_url(conn, item_url);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::int64_t find_item_id_by_url(db::Connection& conn, std::string_view item_url) {
  db::Statement statement = conn.prepare(kItemIdByUrlSql);
  return map_item_id_row(statement, item_url);
}

}  // namespace zelvo::db

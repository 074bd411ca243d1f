/*
 * Prepares a statement on the given connection, steps through its rows and reads the first column
 * of each, and lists table or index names by querying sqlite_master.
 */
#include "support/db_queries.hpp"

#include <stdexcept>

namespace zelvo::testing {

std::vector<std::string> query_texts(db::Connection& conn, std::string_view sql) {
  auto statement = conn.prepare(sql);
  std::vector<std::string> rows;
  while (statement.step()) rows.push_back(statement.column_optional_text(0).value_or("NULL"));
  return rows;
}

std::int64_t query_int(db::Connection& conn, std::string_view sql) {
  auto statement = conn.prepare(sql);
  // An empty result is an error here rather than a zero.
  if (!statement.step()) throw std::runtime_error("query returned no row");
  return statement.column_int64(0);
}

std::vector<std::string> table_names(db::Connection& conn) {
  return query_texts(conn, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
}

std::vector<std::string> index_names(db::Connection& conn) {
  // Leaving out names starting with sqlite_autoindex drops the indexes SQLite makes on its own for
  // UNIQUE and PRIMARY KEY constraints.
  return query_texts(conn,
                     "SELECT name FROM sqlite_master WHERE type='index' "
                     "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name");
}

}  // namespace zelvo::testing

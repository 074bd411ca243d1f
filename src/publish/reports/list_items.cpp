/*
 * Builds the `list` query from item_time_sql and an optional junk filter, binds the limit as ?1
 * and `now` as ?2, and adds each row to a ConsoleTable with a running serial number. The table is
 * rendered and written once, after stepping ends, so a database error thrown while stepping leaves
 * nothing written.
 */
#include "publish/reports/list_items.hpp"

#include <string>
#include <vector>

#include "common/core/console_table.hpp"
#include "publish/reports/report_window.hpp"

namespace zelvo::publish {
namespace {

std::string list_sql(bool include_junk) {
  std::string sql =
      "SELECT source, title, author, published_at, country, confidence, item_url FROM items "
      "WHERE ";
  sql += item_time_sql();
  // The window is fixed at 14 days, whatever day count other reports use.
  sql += " >= datetime(?2, '-14 days') ";
  if (!include_junk) sql += "AND is_junk=0 ";
  sql += "ORDER BY ";
  sql += item_time_sql();
  sql += " DESC LIMIT ?1";
  return sql;
}

}  // namespace

void list_items(db::Connection& conn, std::uint64_t limit, bool include_junk, UtcTime now,
                LineWriter& out) {
  auto statement = conn.prepare(list_sql(include_junk));
  // Bound in placeholder order: the clamped limit is ?1 and the `now` text is ?2.
  statement.bind_all(sql_limit(limit), window_now_text(now));

  ConsoleTable table(
      {"S.no", "Name", "Publisher", "Author", "Time", "Confidence", "Country", "URL"});
  std::uint64_t number = 0;
  while (statement.step()) {
    ++number;
    // The indices reorder the SELECT: title becomes Name and source becomes Publisher, and a NULL
    // confidence is shown as "Medium".
    table.add_row({std::to_string(number), statement.column_text(1), statement.column_text(0),
                   statement.column_text(2), statement.column_text(3),
                   statement.column_optional_text(5).value_or("Medium"), statement.column_text(4),
                   statement.column_text(6)});
  }
  out.text(table.render() + '\n');
}

}  // namespace zelvo::publish

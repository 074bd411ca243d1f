#include "publish/list_items.hpp"

#include <limits>
#include <string>
#include <vector>

#include "common/core/console_table.hpp"
#include "publish/report_window.hpp"

namespace zelvo::publish {
namespace {

// An item's time is its published time, else its first-seen time, each read
// through datetime(): a published text that datetime() cannot read falls back
// to the first-seen time instead of dropping the item out of the window.
constexpr std::string_view kItemTime = "COALESCE(datetime(published_at), datetime(first_seen_at))";

std::string list_sql(bool include_junk) {
  std::string sql =
      "SELECT source, title, author, published_at, country, confidence, item_url FROM items "
      "WHERE ";
  sql += kItemTime;
  sql += " >= datetime(?2, '-14 days') ";
  if (!include_junk) sql += "AND is_junk=0 ";
  sql += "ORDER BY ";
  sql += kItemTime;
  sql += " DESC LIMIT ?1";
  return sql;
}

std::int64_t sql_limit(std::uint64_t limit) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(limit, kMax));
}

}  // namespace

void list_items(db::Connection& conn, std::uint64_t limit, bool include_junk, UtcTime now,
                std::ostream& out) {
  auto statement = conn.prepare(list_sql(include_junk));
  statement.bind_all(sql_limit(limit), window_now_text(now));

  ConsoleTable table(
      {"S.no", "Name", "Publisher", "Author", "Time", "Confidence", "Country", "URL"});
  std::uint64_t number = 0;
  while (statement.step()) {
    ++number;
    table.add_row({std::to_string(number), statement.column_text(1), statement.column_text(0),
                   statement.column_text(2), statement.column_text(3),
                   statement.column_optional_text(5).value_or("Medium"), statement.column_text(4),
                   statement.column_text(6)});
  }
  out << table.render() << '\n';
}

}  // namespace zelvo::publish

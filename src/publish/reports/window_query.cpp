/*
 * Builds and binds the SELECT of an export window. windowed_select writes SQL with ?1 as the
 * limit, ?2 as `now` and ?3 as the day modifier, and bind_window binds them from an ExportWindow
 * in that order. The two public functions differ only in table, filter, alias prefix and
 * tie-break.
 */
#include "publish/reports/window_query.hpp"

#include <fmt/format.h>

namespace zelvo::publish {
namespace {

// ?1 is the limit, ?2 `now`, ?3 the "-N days" modifier.
std::string windowed_select(std::string_view columns, std::string_view from,
                            std::string_view filter, std::string_view prefix,
                            std::string_view tie_break, bool include_junk) {
  const std::string time = item_time_sql(prefix);
  // `filter` must end in "AND " or be empty, since the time test follows it directly. The
  // tie-break orders rows that share an item time: items by id DESC, indicators by i.id ascending.
  return fmt::format(
      "SELECT {} FROM {} WHERE {}{} >= datetime(?2, ?3) {}ORDER BY {} DESC, {} LIMIT ?1", columns,
      from, filter, time, include_junk ? "" : fmt::format("AND {}is_junk=0 ", prefix), time,
      tie_break);
}

db::Statement bind_window(db::Statement statement, const ExportWindow& window) {
  // The argument order must match ?1, ?2 and ?3 in windowed_select.
  statement.bind_all(sql_limit(window.limit), window_now_text(window.now),
                     days_back_modifier(window.days));
  return statement;
}

}  // namespace

db::Statement prepare_window_items(db::Connection& conn, std::string_view columns,
                                   const ExportWindow& window) {
  return bind_window(
      conn.prepare(windowed_select(columns, "items", "", "", "id DESC", window.include_junk)),
      window);
}

db::Statement prepare_window_iocs(db::Connection& conn, std::string_view columns,
                                  const ExportWindow& window) {
  return bind_window(
      conn.prepare(windowed_select(columns, "iocs i JOIN items it ON i.item_id = it.id",
                                   "i.type IN ('ip','md5','sha1','sha256') AND ", "it.", "i.id",
                                   window.include_junk)),
      window);
}

}  // namespace zelvo::publish

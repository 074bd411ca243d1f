#include "publish/reports/print_stats.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "common/core/console_text.hpp"
#include "publish/reports/report_window.hpp"

namespace zelvo::publish {
namespace {

// ?1 is `now`, ?2 the "-N days" modifier. A start datetime() rejects (a
// negative day count) matches nothing; a window reaching back before the year
// 0000 is given as the start 0000-01-01 itself (see window_start).
constexpr std::string_view kWindow =
    " >= datetime(?1, ?2) AND datetime(?1, ?2) >= '0000-01-01 00:00:00'";

struct Counts {
  std::int64_t articles = 0;
  std::vector<std::pair<std::string, std::int64_t>> ioc_types;
  std::int64_t ioc_total = 0;
  std::int64_t yara = 0;
  std::int64_t snort = 0;
};

std::int64_t count(db::Connection& conn, const std::string& sql, const std::string& now_text,
                   const std::string& modifier) {
  auto statement = conn.prepare(sql);
  statement.bind_all(now_text, modifier);
  statement.step();
  return statement.column_int64(0);
}

// The stored rules of `kind` (bound as ?3) in the window.
std::int64_t rule_count(db::Connection& conn, const std::string& kind, bool include_junk,
                        const std::string& now_text, const std::string& modifier) {
  auto statement = conn.prepare(
      fmt::format("SELECT COUNT(*) FROM artifacts a JOIN items it ON a.item_id = it.id "
                  "WHERE a.kind = ?3 AND datetime(it.first_seen_at){}{}",
                  kWindow, include_junk ? "" : " AND it.is_junk=0"));
  statement.bind_all(now_text, modifier, kind);
  statement.step();
  return statement.column_int64(0);
}

// The two bound values of kWindow: `now` and "-N days", or, for a window
// that starts before the first time datetime() writes, that first time and
// no change.
std::pair<std::string, std::string> window_start(std::int64_t days, UtcTime now) {
  if (starts_before_year_zero(days, now)) return {"0000-01-01 00:00:00", "+0 days"};
  return {window_now_text(now), days_back_modifier(days)};
}

Counts gather(db::Connection& conn, std::int64_t days, bool include_junk, UtcTime now) {
  const auto [now_text, modifier] = window_start(days, now);
  Counts counts;
  counts.articles =
      count(conn,
            fmt::format("SELECT COUNT(*) FROM items WHERE datetime(first_seen_at){}{}", kWindow,
                        include_junk ? "" : " AND is_junk=0"),
            now_text, modifier);

  auto by_type = conn.prepare(
      fmt::format("SELECT i.type, COUNT(*) FROM iocs i JOIN items it ON i.item_id = it.id "
                  "WHERE datetime(it.first_seen_at){}{} GROUP BY i.type ORDER BY COUNT(*) DESC",
                  kWindow, include_junk ? "" : " AND it.is_junk=0"));
  by_type.bind_all(now_text, modifier);
  while (by_type.step()) {
    const std::int64_t n = by_type.column_int64(1);
    counts.ioc_types.emplace_back(by_type.column_text(0), n);
    counts.ioc_total += n;
  }

  counts.yara = rule_count(conn, "yara", include_junk, now_text, modifier);
  counts.snort = rule_count(conn, "snort", include_junk, now_text, modifier);
  return counts;
}

}  // namespace

void print_stats(db::Connection& conn, std::int64_t days, bool include_junk, UtcTime now,
                 LineWriter& out) {
  const Counts counts = gather(conn, days, include_junk, now);
  std::string block = fmt::format(
      "[+] TI Stats (last {} days, by ingestion time)\n"
      " - Articles ingested: {}\n"
      " - IOCs (from ingested articles): {}\n",
      days, counts.articles, counts.ioc_total);
  for (const auto& [type, n] : counts.ioc_types) {
    block += fmt::format("    • {}: {}\n", console_safe(type), n);
  }
  block += fmt::format(" - YARA rules: {}\n - SNORT rules: {}\n", counts.yara, counts.snort);
  out.text(block);
}

}  // namespace zelvo::publish

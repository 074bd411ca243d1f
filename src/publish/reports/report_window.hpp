#pragma once
// The day window shared by the reports and exports: `now` as the SQLite
// date-time text the window is computed from, and an item's time in SQL.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/time/time_text.hpp"

namespace zelvo::publish {

// The rows an export takes: the items whose time (item_time_sql) lies within
// `days` days before `now`, junk items left out unless `include_junk`, newest
// first, at most `limit` rows.
struct ExportWindow {
  std::int64_t days = 14;
  bool include_junk = false;
  std::uint64_t limit = 0;
  UtcTime now{};
};

// "2024-05-01 10:15:30": bound where the reports' SQL says datetime(?N, ...).
std::string window_now_text(UtcTime now);

// The datetime() modifier "-N days" for a day count; a negative count gives
// "--N days", which datetime() rejects, so the window matches nothing.
std::string days_back_modifier(std::int64_t days);

// Whether a window of `days` days before `now` starts before 0000-01-01
// 00:00:00, the first time datetime() writes: such a window holds every
// stored time.
bool starts_before_year_zero(std::int64_t days, UtcTime now);

// A row limit as SQLite's LIMIT takes it: counts beyond its integer range
// mean no limit.
std::int64_t sql_limit(std::uint64_t limit);

// An item's time: its published time, else its first-seen time, each read
// through datetime(), so a published text that datetime() cannot read falls
// back to the first-seen time instead of dropping the item out of a window.
// `prefix` is the table alias with its dot ("it.") or empty.
std::string item_time_sql(std::string_view prefix = "");

}  // namespace zelvo::publish

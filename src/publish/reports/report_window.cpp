/*
 * Implements the window helpers: the texts for `now` and the day modifier, the check for a window
 * starting before year 0000, the LIMIT clamp, and the item-time SQL expression.
 */
#include "publish/reports/report_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace zelvo::publish {

std::string window_now_text(UtcTime now) { return format_sqlite_datetime(now); }

bool starts_before_year_zero(std::int64_t days, UtcTime now) {
  using namespace std::chrono;
  const sys_days year_zero{year{0} / January / 1};
  // The number of whole days from 0000-01-01 to the day of `now`, with floor dropping the time of
  // day; any larger day count reaches back before year 0000.
  const auto days_since = (floor<std::chrono::days>(now) - year_zero).count();
  return days > days_since;
}

std::int64_t sql_limit(std::uint64_t limit) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A count above the int64 maximum is clamped to that maximum instead of wrapping to a negative
  // number.
  return static_cast<std::int64_t>(std::min(limit, kMax));
}

std::string item_time_sql(std::string_view prefix) {
  return fmt::format("COALESCE(datetime({0}published_at), datetime({0}first_seen_at))", prefix);
}

std::string days_back_modifier(std::int64_t days) { return fmt::format("-{} days", days); }

}  // namespace zelvo::publish

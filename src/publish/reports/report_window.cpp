#include "publish/reports/report_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace zelvo::publish {

std::string window_now_text(UtcTime now) { return format_sqlite_datetime(now); }

std::int64_t sql_limit(std::uint64_t limit) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(limit, kMax));
}

std::string item_time_sql(std::string_view prefix) {
  return fmt::format("COALESCE(datetime({0}published_at), datetime({0}first_seen_at))", prefix);
}

std::string days_back_modifier(std::int64_t days) { return fmt::format("-{} days", days); }

}  // namespace zelvo::publish

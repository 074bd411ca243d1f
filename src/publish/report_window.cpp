/*
 * Formats the window's bound values: `now` as SQLite date-time text and a day count as a "-N days"
 * modifier.
 */
#include "publish/report_window.hpp"

#include <fmt/format.h>

namespace zelvo::publish {

std::string window_now_text(UtcTime now) { return format_sqlite_datetime(now); }

std::string days_back_modifier(std::int64_t days) { return fmt::format("-{} days", days); }

}  // namespace zelvo::publish

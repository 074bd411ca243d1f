#include "publish/report_window.hpp"

namespace zelvo::publish {

std::string window_now_text(UtcTime now) { return format_sqlite_datetime(now); }

std::string days_back_modifier(std::int64_t days) { return "-" + std::to_string(days) + " days"; }

}  // namespace zelvo::publish

#pragma once
// The day window shared by the console reports: `now` as the SQLite date-time
// text the window is computed from.

#include <cstdint>
#include <string>

#include "common/time/time_text.hpp"

namespace zelvo::publish {

// "2024-05-01 10:15:30": bound where the reports' SQL says datetime(?N, ...).
std::string window_now_text(UtcTime now);

// The datetime() modifier "-N days" for a day count; a negative count gives
// "--N days", which datetime() rejects, so the window matches nothing.
std::string days_back_modifier(std::int64_t days);

}  // namespace zelvo::publish

#pragma once
// The UTC window of `ingest-yesterday-only`: the previous UTC calendar day.

#include <string>

#include "common/time/time_text.hpp"

namespace zelvo::ingest {

// [start, end): start included, end excluded.
struct TimeWindow {
  UtcTime start;
  UtcTime end;

  bool contains(UtcTime time) const { return start <= time && time < end; }
};

// From the day before `now`'s UTC day at 00:00:00 to `now`'s day at 00:00:00.
TimeWindow yesterday_window(UtcTime now);

// "[ingest] window UTC(yesterday) → UTC: 2024-05-01 00:00:00 UTC to
// 2024-05-02 00:00:00 UTC", without a line feed.
std::string window_line(const TimeWindow& window);

}  // namespace zelvo::ingest

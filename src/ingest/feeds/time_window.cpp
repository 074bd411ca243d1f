/*
 * Builds the previous UTC day as a half-open window and formats it as a log line.
 */
#include "ingest/feeds/time_window.hpp"

#include <chrono>

namespace zelvo::ingest {
namespace {

std::string window_time_text(UtcTime time) { return format_utc(time, "%Y-%m-%d %H:%M:%S UTC"); }

}  // namespace

TimeWindow yesterday_window(UtcTime now) {
  // Flooring drops the time of day, so a `now` exactly at midnight still gives the day that just
  // ended.
  const UtcTime end = std::chrono::floor<std::chrono::days>(now);
  return {.start = end - std::chrono::seconds(86400), .end = end};
}

std::string window_line(const TimeWindow& window) {
  return "[ingest] window UTC(yesterday) → UTC: " + window_time_text(window.start) + " to " +
         window_time_text(window.end);
}

}  // namespace zelvo::ingest

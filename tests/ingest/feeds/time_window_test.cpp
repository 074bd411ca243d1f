// The previous UTC day of `ingest-yesterday-only`.

#include "ingest/feeds/time_window.hpp"

#include <gtest/gtest.h>

namespace zelvo::ingest {
namespace {

// Dereferences parse_rfc3339 without checking, so every literal given here must parse.
UtcTime at(const char* text) { return *parse_rfc3339(text); }

TEST(YesterdayWindow, IsThePreviousUtcDayWhateverTheTimeOfDay) {
  for (const char* now : {"2024-05-02T00:00:30Z", "2024-05-02T23:59:59.999Z",
                          "2024-05-02T00:00:00Z", "2024-05-02T01:00:00+03:00"}) {
    SCOPED_TRACE(now);
    const TimeWindow window = yesterday_window(at(now));
    // Of the four instants only the +03:00 one lies on the previous UTC day (22:00 on 1 May), so
    // its window is 30 April. The other three are all on 2 May in UTC, from its first instant to
    // its last millisecond.
    const bool shifted = std::string_view(now).ends_with("+03:00");  // 2024-05-01T22:00Z
    EXPECT_EQ(window.start, at(shifted ? "2024-04-30T00:00:00Z" : "2024-05-01T00:00:00Z"));
    EXPECT_EQ(window.end, at(shifted ? "2024-05-01T00:00:00Z" : "2024-05-02T00:00:00Z"));
  }
}

// The window is half-open: its start and a nanosecond before its end are inside, while its end and
// a second before its start are outside.
TEST(YesterdayWindow, IncludesItsStartAndExcludesItsEnd) {
  const TimeWindow window = yesterday_window(at("2024-05-02T12:00:00Z"));
  EXPECT_TRUE(window.contains(at("2024-05-01T00:00:00Z")));
  EXPECT_TRUE(window.contains(at("2024-05-01T23:59:59.999999999Z")));
  EXPECT_FALSE(window.contains(at("2024-05-02T00:00:00Z")));
  EXPECT_FALSE(window.contains(at("2024-04-30T23:59:59Z")));
}

TEST(YesterdayWindow, LineNamesBothInstants) {
  EXPECT_EQ(window_line(yesterday_window(at("2024-05-02T00:00:30Z"))),
            "[ingest] window UTC(yesterday) → UTC: 2024-05-01 00:00:00 UTC to 2024-05-02 "
            "00:00:00 UTC");
}

}  // namespace
}  // namespace zelvo::ingest

#include "common/time/time_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

UtcTime at(const char* text) {
  auto time = parse_rfc3339(text);
  EXPECT_TRUE(time) << text;
  return time.value_or(UtcTime{});
}

TEST(TimeText, WritesRfc3339WithShortestExactFraction) {
  const UtcTime base = at("2024-05-01T10:15:30Z");
  struct Case {
    std::chrono::nanoseconds extra;
    const char* expected;
  };
  const Case cases[] = {
      {0ns, "2024-05-01T10:15:30+00:00"},
      {250ms, "2024-05-01T10:15:30.250+00:00"},
      {1ms, "2024-05-01T10:15:30.001+00:00"},
      {1500us, "2024-05-01T10:15:30.001500+00:00"},
      {7us, "2024-05-01T10:15:30.000007+00:00"},
      {123456789ns, "2024-05-01T10:15:30.123456789+00:00"},
      {1ns, "2024-05-01T10:15:30.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(base + c.extra), c.expected);
  EXPECT_EQ(format_rfc3339(UtcTime{}), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(format_rfc3339(UtcTime{} - 1500ms), "1969-12-31T23:59:58.500+00:00");
}

struct ParseCase {
  const char* input;
  std::optional<const char*> expected;  // RFC 3339 text of the instant, or no parse
};

void check_table(const std::function<std::optional<UtcTime>(std::string_view)>& parse,
                 std::initializer_list<ParseCase> cases) {
  for (const auto& c : cases) {
    const auto got = parse(c.input);
    if (!c.expected) {
      EXPECT_FALSE(got) << c.input << " parsed as " << format_rfc3339(*got);
    } else {
      EXPECT_EQ(got ? format_rfc3339(*got) : "(no parse)", *c.expected) << c.input;
    }
  }
}

TEST(TimeText, ParsesRfc3339) {
  check_table(parse_rfc3339,
              {
                  {"2024-05-01T10:15:30Z", "2024-05-01T10:15:30+00:00"},
                  {"2024-05-01t10:15:30z", "2024-05-01T10:15:30+00:00"},
                  {"2024-05-01 10:15:30Z", "2024-05-01T10:15:30+00:00"},
                  {"2024-05-01T10:15:30+02:00", "2024-05-01T08:15:30+00:00"},
                  {"2024-05-01T00:15:30-05:30", "2024-05-01T05:45:30+00:00"},
                  {"2024-05-01T10:15:30.25Z", "2024-05-01T10:15:30.250+00:00"},
                  {"2024-05-01T10:15:30.1234567891234Z", "2024-05-01T10:15:30.123456789+00:00"},
                  {"2024-02-29T23:59:60Z", "2024-03-01T00:00:00+00:00"},
                  {"2024-05-01T10:15:30+00:00", "2024-05-01T10:15:30+00:00"},
                  // Dates a nanosecond count cannot hold are no dates, not overflowed ones.
                  {"0001-01-01T00:00:00Z", std::nullopt},
                  {"9999-12-31T23:59:59Z", std::nullopt},
                  {"2024-05-01T10:15:30", std::nullopt},       // no offset
                  {"2024-05-01T10:15:30+0200", std::nullopt},  // offset without colon
                  {"2024-05-01T10:15Z", std::nullopt},
                  {"2024-05-01T10:15:30.Z", std::nullopt},
                  {"2023-02-29T10:15:30Z", std::nullopt},
                  {"2024-13-01T10:15:30Z", std::nullopt},
                  {"2024-05-01T24:00:00Z", std::nullopt},
                  {"2024-05-01T10:15:30+24:00", std::nullopt},
                  {" 2024-05-01T10:15:30Z", std::nullopt},
                  {"2024-05-01T10:15:30Z trailing", std::nullopt},
                  {"2999-01-01T00:00:00Z", std::nullopt},  // beyond what an instant holds
                  {"1066-10-14T09:00:00Z", std::nullopt},
                  {"", std::nullopt},
              });
}

TEST(TimeText, ParsesRfc2822) {
  check_table(parse_rfc2822,
              {
                  {"Tue, 10 Jun 2003 04:00:00 GMT", "2003-06-10T04:00:00+00:00"},
                  {"10 Jun 2003 04:00:00 +0000", "2003-06-10T04:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 +0200", "2003-06-10T02:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 -0730", "2003-06-10T11:30:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 +02:00", "2003-06-10T02:00:00+00:00"},
                  {"Tue, 1 Jun 2003 04:00 UT", "2003-06-01T04:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 EST", "2003-06-10T09:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 EDT", "2003-06-10T08:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 CST", "2003-06-10T10:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 CDT", "2003-06-10T09:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 MST", "2003-06-10T11:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 MDT", "2003-06-10T10:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 PST", "2003-06-10T12:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 pdt", "2003-06-10T11:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 Z", "2003-06-10T04:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 A", "2003-06-10T04:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00 J", std::nullopt},  // J is no military zone
                  {"Tue, 10 Jun 2003 04:00:00 GMT (UTC)", "2003-06-10T04:00:00+00:00"},
                  {"tuesday, 10 june 2003 04:00:00 GMT", "2003-06-10T04:00:00+00:00"},
                  {"Wed, 10 Sept 2003 4:00:00 GMT", "2003-09-10T04:00:00+00:00"},
                  {"Mon, 10 Jun 2003 04:00:00 GMT", "2003-06-10T04:00:00+00:00"},  // wrong weekday
                  {"Tue, 10 Jun 03 04:00:00 GMT", "2003-06-10T04:00:00+00:00"},
                  {"Tue, 10 Jun 99 04:00:00 GMT", "1999-06-10T04:00:00+00:00"},
                  {"Tue, 10 Jun 103 04:00:00 GMT", "2003-06-10T04:00:00+00:00"},
                  {"Tue, 10 Jun 2003 04:00:00", std::nullopt},  // no zone
                  {"Tue, 10 Jun 2003 04:00:00 CEST", std::nullopt},
                  {"Tue, 31 Jun 2003 04:00:00 GMT", std::nullopt},
                  {"Fri, 31 Dec 9999 23:59:59 GMT", std::nullopt},
                  {"Mon, 01 Jan 0001 00:00:00 GMT", std::nullopt},
                  {"Xyz, 10 Jun 2003 04:00:00 GMT", std::nullopt},
                  {"Tue, 10 Foo 2003 04:00:00 GMT", std::nullopt},
                  {"2003-06-10T04:00:00Z", std::nullopt},
              });
}

TEST(TimeText, SqliteDatetimeRoundTrips) {
  check_table(parse_sqlite_datetime, {
                                         {"2024-05-01 10:15:30", "2024-05-01T10:15:30+00:00"},
                                         {"2024-05-01T10:15:30", std::nullopt},
                                         {"2024-05-01 10:15", std::nullopt},
                                         {"2024-05-01 10:15:30Z", std::nullopt},
                                     });
  EXPECT_EQ(format_sqlite_datetime(at("2024-05-01T10:15:30.999Z")), "2024-05-01 10:15:30");
}

// What SQLite's date functions write: datetime(), with the fraction of
// strftime's %f or of the 'subsec' modifier, and date().
TEST(TimeText, SqliteDatetimeInEveryFormItsDateFunctionsWrite) {
  check_table(parse_sqlite_datetime,
              {
                  {"2030-01-01 00:00:00.500", "2030-01-01T00:00:00.500+00:00"},
                  {"2030-01-01 23:59:59.999", "2030-01-01T23:59:59.999+00:00"},
                  {"2030-01-01", "2030-01-01T00:00:00+00:00"},
                  {"2030-01-01 00:00:00.", std::nullopt},
                  {"2030-01-01 00:00:00.500Z", std::nullopt},
                  {"2030-02-30", std::nullopt},
              });
}

TEST(TimeText, FormatsStrftimeStyleAndIsoWeeks) {
  const UtcTime time = at("2021-01-03T05:06:07.5Z");
  EXPECT_EQ(format_utc(time, "%Y-%m-%d %H:%M:%S"), "2021-01-03 05:06:07");
  EXPECT_EQ(format_utc(time, "%a %d %b %Y"), "Sun 03 Jan 2021");
  EXPECT_EQ(format_utc(time, "%G-W%V"), "2020-W53");
  const IsoWeek week = iso_week(time);
  EXPECT_EQ(week.year, 2020);
  EXPECT_EQ(week.week, 53u);
  const IsoWeek monday = iso_week(at("2021-01-04T00:00:00Z"));
  EXPECT_EQ(monday.year, 2021);
  EXPECT_EQ(monday.week, 1u);
}

}  // namespace
}  // namespace zelvo

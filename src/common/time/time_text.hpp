#pragma once
// UTC instants and their texts: the RFC 3339 form the system writes, parsers
// for the RFC 3339 and RFC 2822 forms met in feeds and APIs, SQLite's
// "%Y-%m-%d %H:%M:%S" form, strftime-style output and ISO week numbers.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// A UTC instant with nanosecond precision.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// Reads the system clock. Operations take `now` from their caller; only
// command entry points call this.
UtcTime utc_now();

// "2024-05-01T10:15:30+00:00": the fraction of a second appears only when it
// is not zero, with 3, 6 or 9 digits (the shortest that holds it exactly).
std::string format_rfc3339(UtcTime time);

// Reads "2024-05-01T10:15:30Z", "...30.25+02:00" and the like: "T", "t" or a
// space between date and time, "Z"/"z" or a numeric offset, any number of
// fraction digits (digits past nanoseconds are dropped). A leap second 60 is
// taken as the first instant of the next minute. No surrounding white space.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// Reads "Tue, 10 Jun 2003 04:00:00 GMT" and the like: optional weekday (its
// name is checked but not matched against the date), day of one or two digits,
// month as abbreviation or full English name, year of four digits (two or
// three digits as the obsolete forms), optional seconds, and a zone: +hhmm or
// +hh:mm, UT, GMT, Z, the US names EST/EDT/CST/CDT/MST/MDT/PST/PDT, or a
// military letter (taken as +0000, as the RFC advises). A trailing comment in
// parentheses is ignored. Names are case-insensitive.
std::optional<UtcTime> parse_rfc2822(std::string_view text);

// An instant together with the UTC offset its text was written with.
struct OffsetTime {
  UtcTime utc;
  std::chrono::minutes offset;  // east of UTC; zero for "Z", UT, GMT and military letters
};

// parse_rfc3339 and parse_rfc2822, keeping the text's offset.
std::optional<OffsetTime> parse_rfc3339_with_offset(std::string_view text);
std::optional<OffsetTime> parse_rfc2822_with_offset(std::string_view text);

// The strftime form "%Y-%m-%d %H:%M:%S %z": "2024-05-01 10:00:00 +0200" (the
// offset also as "+02:00"), with its offset.
std::optional<OffsetTime> parse_datetime_with_offset(std::string_view text);

// A time as SQLite's date functions write it, read as UTC: datetime()'s
// "2024-05-01 10:15:30", with the fraction of strftime's %f or the 'subsec'
// modifier ("2024-05-01 10:15:30.500"), or date()'s "2024-05-01" (midnight).
std::optional<UtcTime> parse_sqlite_datetime(std::string_view text);
std::string format_sqlite_datetime(UtcTime time);

// strftime-style output of `time` in UTC, whole seconds (the fraction is
// dropped, so "%S" is always two digits). "%G-W%V" gives the ISO week.
std::string format_utc(UtcTime time, const std::string& format);

struct IsoWeek {
  int year;       // ISO week-numbering year
  unsigned week;  // 1 to 53
};
IsoWeek iso_week(UtcTime time);

}  // namespace zelvo

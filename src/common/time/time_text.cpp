/*
 * Turns UTC instants into RFC 3339, SQLite and strftime-style text, and parses RFC 3339, RFC 2822,
 * strftime "%z" and SQLite texts back. Each parser walks its text once with a Cursor and collects
 * raw numbers into a Fields record. Nothing is range-checked until to_instant builds the instant.
 * That step rejects impossible dates, out-of-range times and years outside the UtcTime range, and
 * subtracts the offset so the result is UTC. with_offset pairs the instant with its offset for the
 * _with_offset variants, and instant_of drops it for the plain ones. Every parser requires the
 * cursor to reach the end of the text, so trailing characters fail the parse.
 */
#include "common/time/time_text.hpp"

#include <date/date.h>
#include <date/iso_week.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/text/ascii.hpp"

namespace zelvo {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// A forward reader over the text being parsed.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }
  // Returns '\0' at the end, which matches no digit, letter or sign test, so callers can peek
  // without checking done() first.
  char peek() const { return done() ? '\0' : text_[pos_]; }

  bool take(char c) {
    if (done() || peek() != c) return false;
    ++pos_;
    return true;
  }
  // Consumes one character if it is any of `chars`; an empty set never matches.
  bool take_any(std::string_view chars) {
    if (done() || chars.find(peek()) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }

  // A run of `min` to `max` digits read as a number.
  std::optional<int> number(std::size_t min, std::size_t max) {
    // Reads greedily up to `max` digits and does not rewind on failure, so after a nullopt the
    // cursor has moved past the digits it saw; every caller gives up in that case. With `max` at
    // most 4 the value cannot overflow.
    std::size_t count = 0;
    int value = 0;
    while (count < max && !done() && ascii::is_digit(peek())) {
      value = value * 10 + (text_[pos_++] - '0');
      ++count;
    }
    // Recorded even on failure, and parse_rfc2822 reads it to tell two-, three- and four-digit
    // years apart.
    last_digits_ = count;
    if (count < min) return std::nullopt;
    return value;
  }
  // How many digits the last number() read.
  std::size_t last_digits() const { return last_digits_; }

  // A run of digits as nanoseconds (at least one digit; digits past the
  // ninth are read and dropped).
  std::optional<std::int64_t> fraction() {
    std::size_t count = 0;
    std::int64_t value = 0;
    while (!done() && ascii::is_digit(peek())) {
      // Only the first nine digits count; later ones are still consumed so parsing can go on,
      // which truncates rather than rounds.
      if (count < 9) value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    if (count == 0) return std::nullopt;
    // Scales up to nanoseconds: ".25" reads 25, then seven multiplications give 250000000.
    for (std::size_t i = count; i < 9; ++i) value *= 10;
    return value;
  }

  // A run of ASCII letters, possibly empty; an empty word matches no month, weekday or zone name.
  std::string_view word() {
    const std::size_t start = pos_;
    while (!done() && ascii::is_alpha(peek())) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Skips spaces and tabs; true when at least one was skipped.
  bool skip_blanks() {
    const std::size_t start = pos_;
    while (!done() && (peek() == ' ' || peek() == '\t')) ++pos_;
    return pos_ != start;
  }

  // Skips one comment in parentheses (nesting allowed).
  bool skip_comment() {
    if (!take('(')) return false;
    int depth = 1;
    // Stops at the end of the text, so an unclosed '(' leaves depth above zero and reports
    // failure.
    while (!done() && depth > 0) {
      const char c = text_[pos_++];
      if (c == '(') ++depth;
      if (c == ')') --depth;
    }
    return depth == 0;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t last_digits_ = 0;
};

// Raw numbers as read from the text; only to_instant checks their ranges.
struct Fields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t nanos = 0;
  int offset_minutes = 0;  // east of UTC
};

// The years a UtcTime (64-bit nanoseconds since 1970) holds whole.
constexpr int kFirstYear = 1678;
constexpr int kLastYear = 2261;

std::optional<UtcTime> to_instant(const Fields& f) {
  if (f.year < kFirstYear || f.year > kLastYear) return std::nullopt;
  const date::year_month_day ymd{date::year{f.year}, date::month{static_cast<unsigned>(f.month)},
                                 date::day{static_cast<unsigned>(f.day)}};
  // ok() rejects month 13, 30 February and 29 February outside leap years. Second 60 is let
  // through and, added as 60 seconds, lands on the first instant of the next minute.
  if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  // Offsets are east of UTC, so they are subtracted: 10:15:30 at +02:00 is 08:15:30 UTC.
  return UtcTime{date::sys_days{ymd}} + hours{f.hour} + minutes{f.minute} + seconds{f.second} +
         nanoseconds{f.nanos} - minutes{f.offset_minutes};
}

// "+hh:mm" or "-hh:mm" (colon required when `colon` is set, else "+hhmm").
std::optional<int> numeric_offset(Cursor& in, bool colon) {
  // The sign is noted before take_any consumes it.
  const bool negative = in.peek() == '-';
  if (!in.take_any("+-")) return std::nullopt;
  const auto h = in.number(2, 2);
  if (!h || (colon && !in.take(':'))) return std::nullopt;
  // When `colon` is false, "+02:00" fails here because ':' is not a digit; rfc2822_zone and
  // strftime_offset then retry with `colon` set.
  const auto m = in.number(2, 2);
  if (!m || *h > 23 || *m > 59) return std::nullopt;
  const int total = *h * 60 + *m;
  return negative ? -total : total;
}

constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> kWeekdays = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

// True when `word` is the full name, its first three letters, or (for
// September) "Sept".
bool names(std::string_view word, std::string_view full) {
  // substr(0, 3) gives the abbreviation, so "Jun", "JUNE" and "june" all match "june"; for "may"
  // both tests are the same.
  if (ascii::iequals(word, full) || ascii::iequals(word, full.substr(0, 3))) return true;
  return full == "september" && ascii::iequals(word, "sept");
}

std::optional<int> month_number(std::string_view word) {
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    // Index plus one, so January is 1, as date::month expects.
    if (names(word, kMonths[i])) return static_cast<int>(i + 1);
  }
  return std::nullopt;
}

bool is_weekday(std::string_view word) {
  return std::any_of(kWeekdays.begin(), kWeekdays.end(),
                     [&](std::string_view full) { return names(word, full); });
}

// Zone names of RFC 2822 (including the obsolete ones), in minutes east of UTC.
std::optional<int> named_zone(std::string_view name) {
  struct Zone {
    std::string_view name;
    int hours;
  };
  static constexpr Zone kZones[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"EST", -5},
                                    {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7},
                                    {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const auto& zone : kZones) {
    // Zones are stored in hours and returned in minutes: "EST" gives -300.
    if (ascii::iequals(name, zone.name)) return zone.hours * 60;
  }
  // Military letters (A-I, K-Z): their meaning was mis-stated in RFC 822, so
  // RFC 2822 has them read as an unknown zone, that is UTC.
  if (name.size() == 1 && ascii::is_alpha(name[0]) && ascii::to_lower(name[0]) != 'j') return 0;
  return std::nullopt;
}

std::optional<int> rfc2822_zone(Cursor& in) {
  if (in.peek() == '+' || in.peek() == '-') {
    // Tries the colon-less form on a copy, so a failure leaves `in` at the sign for the second
    // try.
    Cursor probe = in;
    if (auto offset = numeric_offset(probe, false)) {
      in = probe;
      return offset;
    }
    return numeric_offset(in, true);
  }
  // Anything but a sign is read as a name; digits or an empty word give nullopt.
  return named_zone(in.word());
}

// "YYYY-MM-DD", one of `separators`, "hh:mm:ss" into `f`.
bool read_date_time(Cursor& in, std::string_view separators, Fields& f) {
  // Every field has a fixed width, so "2024-5-01" fails, and `f` is written only once the whole
  // form has been read.
  const auto year = in.number(4, 4);
  if (!year || !in.take('-')) return false;
  const auto month = in.number(2, 2);
  if (!month || !in.take('-')) return false;
  const auto day = in.number(2, 2);
  if (!day || !in.take_any(separators)) return false;
  const auto hour = in.number(2, 2);
  if (!hour || !in.take(':')) return false;
  const auto minute = in.number(2, 2);
  if (!minute || !in.take(':')) return false;
  const auto second = in.number(2, 2);
  if (!second) return false;
  f.year = *year;
  f.month = *month;
  f.day = *day;
  f.hour = *hour;
  f.minute = *minute;
  f.second = *second;
  return true;
}

std::optional<OffsetTime> with_offset(const Fields& f) {
  const auto instant = to_instant(f);
  if (!instant) return std::nullopt;
  // Keeps the offset as written, so "Z" and "+00:00" both give zero minutes.
  return OffsetTime{*instant, minutes{f.offset_minutes}};
}

std::optional<UtcTime> instant_of(const std::optional<OffsetTime>& time) {
  if (!time) return std::nullopt;
  return time->utc;
}

// "+hhmm" or "+hh:mm".
std::optional<int> strftime_offset(Cursor& in) {
  Cursor without_colon = in;
  if (auto offset = numeric_offset(without_colon, false)) {
    in = without_colon;
    return offset;
  }
  return numeric_offset(in, true);
}

// With two digits, values below 50 become 20xx and the rest 19xx, so "03" is 2003 and "99" is
// 1999. Three digits add 1900, so "103" is 2003, and four digits stand as written.
int widen_obsolete_year(int year, std::size_t digits) {
  if (digits == 2) return year < 50 ? 2000 + year : 1900 + year;
  if (digits == 3) return 1900 + year;
  return year;
}

}  // namespace

UtcTime utc_now() {
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
}

std::string format_rfc3339(UtcTime time) {
  // floor rather than truncation, so an instant before 1970 still gets a time of day between zero
  // and one day.
  const auto day = date::floor<days>(time);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<nanoseconds> tod{time - day};
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  const std::int64_t nanos = tod.subseconds().count();
  // Picks the shortest of 3, 6 or 9 digits that is exact: 1500000 ns is not whole milliseconds but
  // is whole microseconds, so it is written ".001500".
  if (nanos == 0) {
    // whole seconds carry no fraction
  } else if (nanos % 1'000'000 == 0) {
    out += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    out += fmt::format(".{:06}", nanos / 1'000);
  } else {
    out += fmt::format(".{:09}", nanos);
  }
  // The instant is already UTC, so the offset written is always +00:00.
  return out + "+00:00";
}

std::optional<OffsetTime> parse_rfc3339_with_offset(std::string_view text) {
  Cursor in(text);
  Fields f;
  if (!read_date_time(in, "Tt ", f)) return std::nullopt;
  // The fraction is optional, but a '.' with no digits after it fails.
  if (in.take('.')) {
    const auto nanos = in.fraction();
    if (!nanos) return std::nullopt;
    f.nanos = *nanos;
  }
  // Without 'Z' or 'z', the offset must be "+hh:mm" with its colon.
  if (!in.take_any("Zz")) {
    const auto offset = numeric_offset(in, true);
    if (!offset) return std::nullopt;
    f.offset_minutes = *offset;
  }
  if (!in.done()) return std::nullopt;
  return with_offset(f);
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
  return instant_of(parse_rfc3339_with_offset(text));
}

std::optional<OffsetTime> parse_rfc2822_with_offset(std::string_view text) {
  Cursor in(text);
  Fields f;
  // Leading blanks are allowed here, unlike in the RFC 3339 parser.
  in.skip_blanks();
  if (ascii::is_alpha(in.peek())) {
    // Any name other than a weekday fails; the weekday is not compared with the date.
    if (!is_weekday(in.word())) return std::nullopt;
    // The comma is optional, and the blanks after it may be absent too, so "Tue,10 Jun 2003 04:00
    // GMT" is read.
    in.take(',');
    in.skip_blanks();
  }
  auto day = in.number(1, 2);
  // A blank must follow the day, the month and the year.
  if (!day || !in.skip_blanks()) return std::nullopt;
  auto month = month_number(in.word());
  if (!month || !in.skip_blanks()) return std::nullopt;
  auto year = in.number(2, 4);
  if (!year || !in.skip_blanks()) return std::nullopt;
  f.year = widen_obsolete_year(*year, in.last_digits());
  // The hour may have one digit; the minute and second need two.
  auto hour = in.number(1, 2);
  if (!hour || !in.take(':')) return std::nullopt;
  auto minute = in.number(2, 2);
  if (!minute) return std::nullopt;
  if (in.take(':')) {
    auto second = in.number(2, 2);
    if (!second) return std::nullopt;
    f.second = *second;
  }
  if (!in.skip_blanks()) return std::nullopt;
  auto zone = rfc2822_zone(in);
  if (!zone) return std::nullopt;
  in.skip_blanks();
  // Only one trailing comment is skipped, and an unclosed one fails the parse.
  if (in.peek() == '(' && !in.skip_comment()) return std::nullopt;
  in.skip_blanks();
  if (!in.done()) return std::nullopt;
  // Fields are stored only now; to_instant then rejects a day such as 31 in a 30-day month.
  f.month = *month;
  f.day = *day;
  f.hour = *hour;
  f.minute = *minute;
  f.offset_minutes = *zone;
  return with_offset(f);
}

std::optional<UtcTime> parse_rfc2822(std::string_view text) {
  return instant_of(parse_rfc2822_with_offset(text));
}

std::optional<OffsetTime> parse_datetime_with_offset(std::string_view text) {
  Cursor in(text);
  Fields f;
  // Dates and times are separated by a single space, and another space must come before the
  // offset; no fraction is accepted.
  if (!read_date_time(in, " ", f) || !in.take(' ')) return std::nullopt;
  const auto offset = strftime_offset(in);
  if (!offset || !in.done()) return std::nullopt;
  f.offset_minutes = *offset;
  return with_offset(f);
}

std::optional<UtcTime> parse_sqlite_datetime(std::string_view text) {
  // Any 10-character text is taken as a bare date and retried with midnight appended. The
  // 19-character result cannot recurse again, and a text that is not a date still fails in
  // read_date_time.
  if (text.size() == 10) {
    // date()'s form: the day alone, at midnight.
    return parse_sqlite_datetime(std::string(text) + " 00:00:00");
  }
  Cursor in(text);
  Fields f;
  // Unlike the RFC 3339 parser, second 60 is refused here.
  if (!read_date_time(in, " ", f) || f.second > 59) return std::nullopt;
  if (in.take('.')) {
    // The fraction strftime's %f and the 'subsec' modifier write.
    const auto nanos = in.fraction();
    if (!nanos) return std::nullopt;
    f.nanos = *nanos;
  }
  if (!in.done()) return std::nullopt;
  // There is no offset, so the text is read as UTC.
  return to_instant(f);
}

std::string format_sqlite_datetime(UtcTime time) { return format_utc(time, "%Y-%m-%d %H:%M:%S"); }

std::string format_utc(UtcTime time, const std::string& format) {
  // Flooring to seconds first keeps %S at two digits; date::format would otherwise print the
  // fraction.
  return date::format(format, date::floor<seconds>(time));
}

IsoWeek iso_week(UtcTime time) {
  // The ISO year can differ from the calendar year near New Year: 2021-01-01, a Friday, falls in
  // week 53 of 2020.
  const iso_week::year_weeknum_weekday week{date::floor<days>(time)};
  return {static_cast<int>(week.year()), static_cast<unsigned>(week.weeknum())};
}

}  // namespace zelvo

/*
 * Reads a feed's date text into UtcTime by trying forms from strict to loose; the first reader
 * that succeeds wins. The helpers parse nothing themselves: each rewrites the text into a form
 * that parse_rfc3339 or parse_rfc2822 accepts. Input has its white space squeezed first, so the
 * word splitting can rely on single spaces.
 */
#include "ingest/feeds/feed_dates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text/ascii.hpp"

namespace zelvo::ingest {
namespace {

bool all_digits(std::string_view text) {
  // Empty text is not digits, so the substring checks below also fail when the text is too short.
  return !text.empty() && std::all_of(text.begin(), text.end(), ascii::is_digit);
}

// Trimmed, with each run of white space inside turned into one space.
std::string squeeze_blanks(std::string_view text) {
  // For example, "  1 May\t\n 2024 " becomes "1 May 2024". Leading blanks are dropped because out
  // is still empty, and trailing ones because a pending space is written only before the next
  // character.
  std::string out;
  bool pending_space = false;
  for (char c : text) {
    if (ascii::is_blank(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

// An ISO zone ("", "Z", "UTC", "+02", "+0200", "+02:00") in RFC 3339 form.
std::optional<std::string> rfc3339_zone(std::string_view zone) {
  // After squeezing, "10:15 +0200" leaves " +0200"; the single space is dropped. An empty zone is
  // read as UTC.
  if (!zone.empty() && zone.front() == ' ') zone.remove_prefix(1);
  if (zone.empty() || zone == "Z" || zone == "z" || ascii::iequals(zone, "UTC") ||
      ascii::iequals(zone, "GMT") || ascii::iequals(zone, "UT")) {
    return "Z";
  }
  if (zone.front() != '+' && zone.front() != '-') return std::nullopt;
  std::string digits;
  // Colons are removed before counting digits: "+02:00" becomes "0200" and then "+02:00". "+2"
  // (one digit) and "+020" (three digits) are rejected.
  for (char c : zone.substr(1)) {
    if (c != ':') digits += c;
  }
  if (!all_digits(digits)) return std::nullopt;
  if (digits.size() == 2) return std::string(1, zone.front()) + digits + ":00";
  if (digits.size() == 4) {
    return std::string(1, zone.front()) + digits.substr(0, 2) + ":" + digits.substr(2);
  }
  return std::nullopt;
}

// The reduced precisions of W3C-DTF, "YYYY" and "YYYY-MM", as the first day
// they name.
std::optional<std::string> reduced_iso_date(std::string_view text) {
  // For example, "2024" becomes "2024-01-01T00:00:00Z" and "2024-05" becomes
  // "2024-05-01T00:00:00Z". Ranges are left to parse_rfc3339.
  if (text.size() == 4 && all_digits(text)) return std::string(text) + "-01-01T00:00:00Z";
  if (text.size() == 7 && all_digits(text.substr(0, 4)) && text[4] == '-' &&
      all_digits(text.substr(5, 2))) {
    return std::string(text) + "-01T00:00:00Z";
  }
  return std::nullopt;
}

// "YYYY-MM-DD[(T| )hh:mm[:ss[.fff]][zone]]" rewritten as RFC 3339 text.
std::optional<std::string> iso_as_rfc3339(std::string_view text) {
  // The reduced forms go first, because the full-date check rejects anything under ten characters.
  if (auto reduced = reduced_iso_date(text)) return reduced;
  if (text.size() < 10 || !all_digits(text.substr(0, 4)) || text[4] != '-' ||
      !all_digits(text.substr(5, 2)) || text[7] != '-' || !all_digits(text.substr(8, 2))) {
    return std::nullopt;
  }
  const std::string date(text.substr(0, 10));
  std::string_view rest = text.substr(10);
  if (rest.empty()) return date + "T00:00:00Z";
  if (rest[0] != 'T' && rest[0] != 't' && rest[0] != ' ') return std::nullopt;
  rest.remove_prefix(1);
  if (rest.size() < 5 || !all_digits(rest.substr(0, 2)) || rest[2] != ':' ||
      !all_digits(rest.substr(3, 2))) {
    return std::nullopt;
  }
  std::string time(rest.substr(0, 5));
  rest.remove_prefix(5);
  // Seconds are optional and default to ":00".
  if (rest.size() >= 3 && rest[0] == ':' && all_digits(rest.substr(1, 2))) {
    time += rest.substr(0, 3);
    rest.remove_prefix(3);
  } else {
    time += ":00";
  }
  // Fraction digits are kept, and a lone dot is dropped. For example, "2024-05-01 10:15.5+02"
  // becomes "2024-05-01T10:15:00.5+02:00".
  if (!rest.empty() && rest[0] == '.') {
    std::size_t end = 1;
    while (end < rest.size() && ascii::is_digit(rest[end])) ++end;
    if (end > 1) time += rest.substr(0, end);
    rest.remove_prefix(end);
  }
  // Any text left over that is not a zone rejects the whole date.
  const auto zone = rfc3339_zone(rest);
  if (!zone) return std::nullopt;
  return date + "T" + time + *zone;
}

// An RFC 2822 date without a zone, or with a zone name the RFC does not
// define, read as UTC.
std::optional<UtcTime> rfc2822_in_utc(const std::string& text) {
  // This succeeds when the text has no zone. Otherwise, a last word made only of letters (for
  // example "CEST") is replaced by +0000, so the named offset is ignored. Zones that RFC 2822
  // defines have already been read in parse_feed_date.
  if (auto time = parse_rfc2822(text + " +0000")) return time;
  const auto space = text.rfind(' ');
  if (space == std::string::npos) return std::nullopt;
  const std::string_view last = std::string_view(text).substr(space + 1);
  if (last.empty() || !std::all_of(last.begin(), last.end(), ascii::is_alpha)) return std::nullopt;
  return parse_rfc2822(text.substr(0, space) + " +0000");
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  // This splits on single spaces, which squeeze_blanks guarantees, so no empty words appear
  // between them.
  while (!text.empty()) {
    const auto space = text.find(' ');
    words.push_back(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return words;
}

// The C library's asctime form, "Wed May  1 10:15:30 2024", with an optional
// zone before the year ("... 10:15:30 UTC 2024", as date(1) writes it),
// read through the RFC 2822 reader.
std::optional<UtcTime> asctime_date(const std::string& text) {
  std::vector<std::string_view> words = words_of(text);
  // The weekday is dropped only when the first two words start with letters. For "Wed May 1
  // 10:15:30 2024", the words become May, 1, 10:15:30, 2024, and the text read is "1 May 2024
  // 10:15:30 +0000".
  if (words.size() >= 5 && ascii::is_alpha(words[0].front()) && ascii::is_alpha(words[1].front())) {
    words.erase(words.begin());  // the weekday
  }
  if (words.size() != 4 && words.size() != 5) return std::nullopt;
  const std::string_view year = words.back();
  if (year.size() != 4 || !all_digits(year) || words[2].find(':') == std::string_view::npos) {
    return std::nullopt;
  }
  std::string rfc2822 = fmt::format("{} {} {} {}", words[1], words[0], year, words[2]);
  // A fifth word is the zone, as in "May 1 10:15:30 UTC 2024", which becomes "1 May 2024 10:15:30
  // UTC".
  if (words.size() == 5) return parse_rfc2822(rfc2822 + " " + std::string(words[3]));
  return parse_rfc2822(rfc2822 + " +0000");
}

// An RFC 2822 date without a time ("1 May 2024", "Wed, 01 May 2024"), read
// as midnight UTC.
std::optional<UtcTime> rfc2822_day(const std::string& text) {
  // A colon means the text has a time, which the earlier readers have already rejected.
  if (text.find(':') != std::string::npos) return std::nullopt;
  return parse_rfc2822(text + " 00:00:00 +0000");
}

}  // namespace

// The order matters: stricter forms are tried before the rewrites. For example, "2024-05-01" fails
// both RFC readers and is read through iso_as_rfc3339 as midnight UTC. None is returned when no
// reader succeeds.
std::optional<UtcTime> parse_feed_date(std::string_view raw) {
  const std::string text = squeeze_blanks(raw);
  if (text.empty()) return std::nullopt;
  if (auto time = parse_rfc3339(text)) return time;
  if (auto time = parse_rfc2822(text)) return time;
  if (const auto iso = iso_as_rfc3339(text)) return parse_rfc3339(*iso);
  if (auto time = rfc2822_in_utc(text)) return time;
  if (auto time = rfc2822_day(text)) return time;
  return asctime_date(text);
}

}  // namespace zelvo::ingest

/*
 * Reads stored publication times leniently: the strict RFC 3339 reader is tried first, then a
 * trailing "UTC" word is rewritten as "Z", then a "+hhmm" offset gets its colon;
 * normalise_published formats the result, or `now` when nothing reads, as UTC.
 */
#include "desktop/data/item_time.hpp"

#include <string>

#include "common/text/ascii.hpp"

namespace zelvo::desktop {
namespace {

// "+hhmm" at the end of `text` rewritten as "+hh:mm".
std::optional<std::string> with_offset_colon(std::string_view text) {
  if (text.size() < 5) return std::nullopt;
  const std::string_view offset = text.substr(text.size() - 5);
  if (offset[0] != '+' && offset[0] != '-') return std::nullopt;
  for (char c : offset.substr(1)) {
    if (!ascii::is_digit(c)) return std::nullopt;
  }
  // For "...+0200" this keeps "...+02" (all but the last two digits), then appends ":" and "00".
  std::string out(text.substr(0, text.size() - 2));
  out += ':';
  out += offset.substr(3);
  return out;
}

}  // namespace

std::optional<UtcTime> parse_relaxed_rfc3339(std::string_view text) {
  if (auto time = parse_rfc3339(text)) return time;
  if (ascii::iends_with(text, "UTC")) {
    std::string_view rest = text.substr(0, text.size() - 3);
    // One blank before the word is dropped, so "09:30:15 UTC" and "09:30:15UTC" both become
    // "09:30:15Z".
    if (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    return parse_rfc3339(std::string(rest) + "Z");
  }
  if (const auto colon = with_offset_colon(text)) return parse_rfc3339(*colon);
  return std::nullopt;
}

std::string normalise_published(std::string_view text, UtcTime now) {
  return format_utc(parse_relaxed_rfc3339(text).value_or(now), "%Y-%m-%dT%H:%M:%SZ");
}

}  // namespace zelvo::desktop

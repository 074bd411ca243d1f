/*
 * Decodes UTF-8 one character at a time through ICU's U8_NEXT in for_each_char, which every public
 * function here uses. console_safe replaces controls, bidirectional controls and invalid bytes
 * with U+FFFD, and console_safe_lines does the same per line while keeping line feeds.
 * first_console_unsafe reports the first such character. display_width sums terminal columns from
 * ICU's character category and East Asian width.
 */
#include "common/core/console_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zelvo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Calls visit(code point, or a negative value for an invalid byte, and its
// bytes) for every character of `text`.
template <class Visit>
void for_each_char(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t offset = 0;
  while (offset < length) {
    const std::int64_t start = offset;
    UChar32 c = 0;
    // U8_NEXT takes 32-bit offsets; walk in windows so any length works.
    const auto window = static_cast<std::int32_t>(
        std::min<std::int64_t>(length - start, std::numeric_limits<std::int32_t>::max()));
    std::int32_t step = 0;
    // For an ill-formed sequence, U8_NEXT sets c negative and still advances step past at least
    // one byte, so the loop always moves forward.
    U8_NEXT(bytes + start, step, window, c);
    offset = start + step;
    visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(step)));
  }
}

// A negative c also counts as a control here; callers test c < 0 first where invalid bytes need
// other handling.
bool is_control(UChar32 c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

std::size_t char_width(UChar32 c) {
  if (is_control(c)) return 0;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR ||
      (c >= 0x1160 && c <= 0x11FF)) {
    return 0;
  }
  const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  // Every East Asian width other than wide and full-width, ambiguous included, counts 1.
  return (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? 2 : 1;
}

}  // namespace

bool is_console_unsafe(char32_t c) {
  return is_control(static_cast<UChar32>(c)) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::optional<char32_t> first_console_unsafe(std::string_view text) {
  std::optional<char32_t> found;
  for_each_char(text, [&](UChar32 c, std::string_view) {
    // Invalid bytes (c < 0) are passed over rather than reported.
    if (!found && c >= 0 && is_console_unsafe(static_cast<char32_t>(c))) {
      found = static_cast<char32_t>(c);
    }
  });
  return found;
}

std::string console_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](UChar32 c, std::string_view bytes) {
    // The tab test comes first because a tab is a C0 control and would otherwise become U+FFFD.
    if (c == '\t') {
      out += ' ';
    } else if (c < 0 || is_console_unsafe(static_cast<char32_t>(c))) {
      out += kReplacement;
    } else {
      out += bytes;
    }
  });
  return out;
}

std::string console_safe_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // One carriage return goes before each line feed or at the end, so "a\r\nb\r" gives "a\nb". A
    // text ending in a line feed keeps it, because the loop stops on the empty remainder.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += console_safe(line);
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for_each_char(text, [&](UChar32 c, std::string_view) { width += c < 0 ? 1 : char_width(c); });
  return width;
}

}  // namespace zelvo

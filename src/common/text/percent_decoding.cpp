/*
 * Decodes "%XX" escapes into bytes, either leniently, keeping a malformed "%" as text, or
 * strictly, rejecting the whole input, with both sharing one escape reader.
 */
#include "common/text/percent_decoding.hpp"

namespace zelvo::text {
namespace {

// The byte "%XX" at `at` of `text` stands for; none when it is no such escape.
std::optional<char> escaped_byte(std::string_view text, std::size_t at) {
  // Needs two characters after the "%": for "%4" at the end, at + 2 equals the size and nothing is
  // decoded.
  if (text[at] != '%' || at + 2 >= text.size()) return std::nullopt;
  const int high = hex_digit_value(text[at + 1]);
  const int low = hex_digit_value(text[at + 2]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<char>(high * 16 + low);
}

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const auto byte = escaped_byte(text, i)) {
      out.push_back(*byte);
      // Together with the loop step this consumes all three characters; output is never rescanned,
      // so "%2541" gives "%41".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<std::string> strict_percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      const auto byte = escaped_byte(text, i);
      // One malformed "%" rejects the whole text rather than keeping it as it is.
      if (!byte) return std::nullopt;
      out.push_back(*byte);
      i += 2;
    } else {
      out.push_back(plus_is_space && text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

}  // namespace zelvo::text

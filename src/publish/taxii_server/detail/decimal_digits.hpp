#pragma once
// A number written in decimal digits, as request arguments and page tokens
// carry it.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace zelvo::publish::detail {

// Decimal digits only (no sign, no blanks) that fit `Number`.
template <class Number>
std::optional<Number> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace zelvo::publish::detail

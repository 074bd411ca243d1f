#pragma once
// Reading a TAXII request target ("/path?query") into a route and its
// arguments. Path segments and query parts are percent-decoded strictly: a
// "%" not followed by two hex digits, or a result that is not UTF-8, refuses
// the request.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::publish::detail {

enum class TaxiiRoute { Discovery, ApiRoot, Collections, Collection, Objects };

struct TaxiiRequest {
  TaxiiRoute route = TaxiiRoute::Discovery;
  std::string collection_id;              // Collection and Objects
  std::optional<std::uint32_t> limit;     // Objects: as requested, not clamped
  std::optional<std::int64_t> after_row;  // Objects: from the next token
};

// What a target reads as: the request, or the status that refuses it (404
// for a path outside the routes, 400 for what cannot be decoded).
struct TargetReading {
  std::optional<TaxiiRequest> request;
  int refusal = 0;
};

// The route of a path, before any decoding (none for other paths).
std::optional<TaxiiRoute> taxii_route_of(std::string_view raw_path);

// The whole target: the route, the decoded collection id and, on the objects
// route, "limit" and "next" of the query (other keys are ignored).
TargetReading read_taxii_target(std::string_view target);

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

// Strict percent-decoding; `plus_is_space` for query parts.
std::optional<std::string> strict_percent_decode(std::string_view text, bool plus_is_space);

}  // namespace zelvo::publish::detail

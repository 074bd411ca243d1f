#include "publish/taxii_server/detail/taxii_request.hpp"

#include <utility>

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "publish/taxii_server/taxii_objects.hpp"

namespace zelvo::publish::detail {
namespace {

constexpr std::string_view kCollectionsPath = "/taxii2/api/collections";

int hex_value(char c) {
  if (ascii::is_digit(c)) return c - '0';
  return ascii::to_lower(c) - 'a' + 10;
}

// The raw id segment of a collection or objects path.
struct RawRoute {
  TaxiiRoute route;
  std::string_view raw_id;
};

std::optional<RawRoute> match_path(std::string_view path) {
  if (path == "/taxii2/") return RawRoute{TaxiiRoute::Discovery, {}};
  if (path == "/taxii2/api/") return RawRoute{TaxiiRoute::ApiRoot, {}};
  if (!path.starts_with(kCollectionsPath)) return std::nullopt;
  std::string_view rest = path.substr(kCollectionsPath.size());
  if (rest.empty() || rest == "/") return RawRoute{TaxiiRoute::Collections, {}};
  if (rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const std::size_t slash = rest.find('/');
  const std::string_view id = rest.substr(0, slash);
  if (id.empty()) return std::nullopt;
  if (slash == std::string_view::npos) return RawRoute{TaxiiRoute::Collection, id};
  if (rest.substr(slash + 1) == "objects") return RawRoute{TaxiiRoute::Objects, id};
  return std::nullopt;
}

// "123" or "+123" within 32 bits.
std::optional<std::uint32_t> parse_limit(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_decimal<std::uint32_t>(text);
}

// Reads "limit" and "next" of the objects query; false when the query is
// refused.
bool read_objects_query(std::string_view query, TaxiiRequest& request) {
  bool limit_seen = false;
  bool next_seen = false;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.empty()) continue;
    const std::size_t equals = part.find('=');
    const auto key = strict_percent_decode(part.substr(0, equals), true);
    const auto value = strict_percent_decode(
        equals == std::string_view::npos ? std::string_view{} : part.substr(equals + 1), true);
    if (!key || !value) return false;
    if (*key == "limit") {
      if (std::exchange(limit_seen, true)) return false;
      request.limit = parse_limit(*value);
      if (!request.limit) return false;
    } else if (*key == "next") {
      if (std::exchange(next_seen, true)) return false;
      request.after_row = parse_next_token(*value);
      if (!request.after_row) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> strict_percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      if (!ascii::is_hex_digit(text[i + 1]) || !ascii::is_hex_digit(text[i + 2])) {
        return std::nullopt;
      }
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += plus_is_space && c == '+' ? ' ' : c;
    }
  }
  if (!text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<TaxiiRoute> taxii_route_of(std::string_view raw_path) {
  const auto matched = match_path(raw_path);
  if (!matched) return std::nullopt;
  return matched->route;
}

TargetReading read_taxii_target(std::string_view target) {
  const std::size_t question = target.find('?');
  const auto matched = match_path(target.substr(0, question));
  if (!matched) return {.request = std::nullopt, .refusal = 404};
  TaxiiRequest request;
  request.route = matched->route;
  if (!matched->raw_id.empty()) {
    auto id = strict_percent_decode(matched->raw_id, false);
    if (!id) return {.request = std::nullopt, .refusal = 400};
    request.collection_id = std::move(*id);
  }
  if (request.route == TaxiiRoute::Objects && question != std::string_view::npos &&
      !read_objects_query(target.substr(question + 1), request)) {
    return {.request = std::nullopt, .refusal = 400};
  }
  return {.request = std::move(request), .refusal = 0};
}

}  // namespace zelvo::publish::detail

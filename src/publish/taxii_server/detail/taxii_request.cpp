/*
 * Matches a raw request path against a route shape, then reads its arguments. The {id} segment is
 * picked out before any decoding, so an escaped "/" stays inside the one segment, and is decoded
 * afterwards. The query is split at "&" and "=", and each half is decoded with "+" as a space. Any
 * decoding failure, or a repeated or malformed limit or next, gives a 400 refusal.
 */
#include "publish/taxii_server/detail/taxii_request.hpp"

#include <utility>

#include "common/text/percent_decoding.hpp"
#include "common/text/utf8.hpp"
#include "publish/taxii_server/taxii_objects.hpp"

namespace zelvo::publish::detail {
namespace {

// A part of the path or query decoded: none unless every "%" escape is
// whole and the bytes are UTF-8.
std::optional<std::string> decoded_part(std::string_view text, bool plus_is_space) {
  auto out = text::strict_percent_decode(text, plus_is_space);
  if (!out || !text::is_valid_utf8(*out)) return std::nullopt;
  return out;
}

// "123" or "+123" within 32 bits.
std::optional<std::uint32_t> parse_limit(std::string_view text) {
  // One leading "+" is dropped before the digits are read, so "+25" gives 25.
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
    // Empty parts from "&&" or a trailing "&" are skipped. A part without "=" reads as its key
    // with an empty value.
    if (part.empty()) continue;
    const std::size_t equals = part.find('=');
    const auto key = decoded_part(part.substr(0, equals), true);
    const auto value = decoded_part(
        equals == std::string_view::npos ? std::string_view{} : part.substr(equals + 1), true);
    // Every key must decode, even one that is then ignored.
    if (!key || !value) return false;
    if (*key == "limit") {
      // A second limit refuses the request even when both are valid; a limit of 0 is kept here as
      // given.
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

std::optional<std::string_view> match_route_shape(std::string_view shape,
                                                  std::string_view raw_path) {
  const bool slash_optional = shape.ends_with("/?");
  if (slash_optional) {
    shape.remove_suffix(2);
    // Only one trailing slash is dropped, so ".../objects//" still fails to match.
    if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  }
  constexpr std::string_view kId = "{id}";
  const std::size_t id_at = shape.find(kId);
  if (id_at == std::string_view::npos) {
    if (raw_path != shape) return std::nullopt;
    return std::string_view{};
  }
  const std::string_view before = shape.substr(0, id_at);
  const std::string_view after = shape.substr(id_at + kId.size());
  // The size check keeps the id non-empty and stops before and after from overlapping; e.g. shape
  // "/c/{id}/o" with path "/c/abc/o" gives "abc", while "/c//o" fails.
  if (raw_path.size() <= before.size() + after.size() || !raw_path.starts_with(before) ||
      !raw_path.ends_with(after)) {
    return std::nullopt;
  }
  const std::string_view id =
      raw_path.substr(before.size(), raw_path.size() - before.size() - after.size());
  if (id.find('/') != std::string_view::npos) return std::nullopt;
  return id;
}

TargetReading read_route_arguments(std::string_view raw_id, std::string_view query,
                                   bool reads_query) {
  TaxiiRequest request;
  // An empty raw id, from a shape without {id}, leaves collection_id empty.
  if (!raw_id.empty()) {
    auto id = decoded_part(raw_id, false);
    if (!id) return {.request = std::nullopt, .refusal = 400};
    request.collection_id = std::move(*id);
  }
  if (reads_query && !read_objects_query(query, request)) {
    return {.request = std::nullopt, .refusal = 400};
  }
  return {.request = std::move(request), .refusal = 0};
}

}  // namespace zelvo::publish::detail

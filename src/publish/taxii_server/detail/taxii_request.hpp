#pragma once
// Reading a TAXII request target ("/path?query"): matching its path against
// a route's shape, then its arguments. Path segments and query parts are
// percent-decoded strictly: a "%" not followed by two hex digits, or a result
// that is not UTF-8, refuses the request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "publish/taxii_server/detail/decimal_digits.hpp"

namespace zelvo::publish::detail {

// The arguments of one request.
struct TaxiiRequest {
  std::string collection_id;              // routes with an {id} segment
  std::optional<std::uint32_t> limit;     // routes reading the query: as requested, not clamped
  std::optional<std::int64_t> after_row;  // routes reading the query: from the next token
};

// What a target reads as on its route: the request, or 400 when the id or
// the query cannot be decoded.
struct TargetReading {
  std::optional<TaxiiRequest> request;
  int refusal = 0;
};

// Whether `raw_path` (before any decoding) has `shape`: literal segments,
// "{id}" for one non-empty segment, and a final "/?" for a slash that may be
// there or not. Gives the raw {id} segment ("" for a shape without one), or
// none when the path has another shape.
std::optional<std::string_view> match_route_shape(std::string_view shape,
                                                  std::string_view raw_path);

// The arguments: the decoded {id} segment and, when `reads_query`, "limit"
// and "next" of the query (other keys are ignored; either given twice, a
// limit that is not an unsigned 32-bit number or a next that is not a token
// refuses the request).
TargetReading read_route_arguments(std::string_view raw_id, std::string_view query,
                                   bool reads_query);

}  // namespace zelvo::publish::detail

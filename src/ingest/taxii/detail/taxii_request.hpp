#pragma once
// One TAXII request: a GET that accepts the TAXII 2.1 media type, carries the
// bearer value when there is one, and gives the body as JSON.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/http/http_client.hpp"

namespace zelvo::ingest::taxii {

// Deepest nesting of arrays and objects an answer may have.
inline constexpr int kMaxJsonDepth = 512;

// "Bearer <key>", or nothing for an empty key.
std::optional<std::string> authorization_value(std::string_view api_key);

// GETs `url` (with `query` appended) and parses the body. Throws the client's
// error for a failed exchange; "HTTP <status> for <url>: <body>" for a status
// outside 200-299; json_decode_error_context() for a body that is not JSON or
// nests deeper than kMaxJsonDepth.
nlohmann::json taxii_get_json(const http::Client& client, std::string_view url,
                              const std::optional<std::string>& authorization,
                              const http::Params& query = {});

// Parses `text` as one JSON value, refusing nesting deeper than kMaxJsonDepth
// (the writer recurses). Throws nlohmann's parse error or std::runtime_error.
nlohmann::json parse_bounded_json(std::string_view text);

}  // namespace zelvo::ingest::taxii

#pragma once
// One TAXII request: a GET that accepts the TAXII 2.1 media type, carries the
// bearer value when there is one, and gives the body as JSON.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/http/http_client.hpp"

namespace zelvo::ingest::taxii {

// "Bearer <key>", or nothing for an empty key.
std::optional<std::string> authorization_value(std::string_view api_key);

// GETs `url` (with `query` appended) and parses the body. Throws the client's
// error for a failed exchange; "HTTP <status> for <url>: <excerpt>" for a
// status outside 200-299 (a TaxiiKeyAsked for 401 without `authorization`),
// on one line (the excerpt: the body's start, its white space runs one blank
// each, without controls, at most 120 bytes);
// json_decode_error_context() for a body that is not JSON or nests deeper
// than the outside-JSON reader allows (the writer recurses).
nlohmann::json taxii_get_json(const http::Client& client, std::string_view url,
                              const std::optional<std::string>& authorization,
                              const http::Params& query = {});

}  // namespace zelvo::ingest::taxii

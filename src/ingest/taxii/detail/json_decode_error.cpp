/*
 * Builds the error for an answer body that would not parse as JSON, combining the URL with its
 * credentials removed, the reader's message and the full body.
 */
#include "ingest/taxii/detail/json_decode_error.hpp"

#include <fmt/format.h>

#include "common/http/http_client.hpp"

namespace zelvo::ingest::taxii {

std::runtime_error json_decode_error_context(std::string_view url, std::string_view body,
                                             const std::exception& reader_error) {
  // The body is included in full.
  return std::runtime_error(fmt::format("JSON decode failed for {}: {}\nBody: {}",
                                        http::url_without_credentials(url), reader_error.what(),
                                        body));
}

}  // namespace zelvo::ingest::taxii

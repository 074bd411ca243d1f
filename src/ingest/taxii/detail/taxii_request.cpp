#include "ingest/taxii/detail/taxii_request.hpp"

#include <fmt/format.h>

#include "common/json/json_reader.hpp"
#include "ingest/taxii/detail/json_decode_error.hpp"
#include "ingest/taxii/taxii_settings.hpp"

namespace zelvo::ingest::taxii {

std::optional<std::string> authorization_value(std::string_view api_key) {
  if (api_key.empty()) return std::nullopt;
  return "Bearer " + std::string(api_key);
}

nlohmann::json taxii_get_json(const http::Client& client, std::string_view url,
                              const std::optional<std::string>& authorization,
                              const http::Params& query) {
  http::HeaderList headers{{"Accept", std::string(TAXII_MEDIA_TYPE)}};
  if (authorization) headers.emplace_back("Authorization", *authorization);
  const http::Response response = client.get(url, headers, query);
  const std::string body = response.text();
  const std::string shown_url = http::url_without_credentials(http::append_query(url, query));
  if (!response.is_success()) {
    throw http::Error(http::ErrorKind::http_status,
                      fmt::format("HTTP {} for {}: {}", response.status_text(), shown_url, body));
  }
  try {
    return read_outside_json(body).document;
  } catch (const std::exception& reader_error) {
    throw json_decode_error_context(shown_url, body, reader_error);
  }
}

}  // namespace zelvo::ingest::taxii

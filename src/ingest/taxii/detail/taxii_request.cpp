#include "ingest/taxii/detail/taxii_request.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/core/console_text.hpp"
#include "common/json/json_reader.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "ingest/taxii/detail/json_decode_error.hpp"
#include "ingest/taxii/taxii_ingest.hpp"
#include "ingest/taxii/taxii_settings.hpp"

namespace zelvo::ingest::taxii {
namespace {

// At most this many bytes of an error answer's body are shown.
constexpr std::size_t kShownBodyBytes = 120;
// Only the start of a body is looked at for its excerpt.
constexpr std::size_t kReadBodyBytes = 64 * 1024;

// The start of an error answer's body as a short part of a one-line message:
// every run of white space (line breaks too) one blank, no control or other
// character console_safe() would replace, at most kShownBodyBytes, and "..."
// where it was cut.
std::string body_excerpt(std::string_view body) {
  std::string spaced(body.substr(0, kReadBodyBytes));
  std::ranges::replace_if(
      spaced, [](char c) { return ascii::is_blank(c) || c == '\f' || c == '\v'; }, ' ');
  // console_safe() marks what it replaced with U+FFFD: that is left out.
  constexpr std::string_view kReplaced = "\xEF\xBF\xBD";
  const std::string safe = console_safe(spaced);
  std::string out;
  for (std::size_t at = 0; at < safe.size();) {
    if (std::string_view(safe).substr(at).starts_with(kReplaced)) {
      at += kReplaced.size();
    } else if (safe[at] == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      ++at;
    } else {
      out += safe[at++];
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() <= kShownBodyBytes) return out;
  return std::string(text::cut_to_bytes(out, kShownBodyBytes - 3)) + "...";
}

}  // namespace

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
    const std::string message =
        fmt::format("HTTP {} for {}: {}", response.status_text(), shown_url, body_excerpt(body));
    if (response.status() == 401 && !authorization) {
      throw TaxiiKeyAsked(http::ErrorKind::http_status, message);
    }
    throw http::Error(http::ErrorKind::http_status, message);
  }
  try {
    return read_outside_json(body).document;
  } catch (const std::exception& reader_error) {
    throw json_decode_error_context(shown_url, body, reader_error);
  }
}

}  // namespace zelvo::ingest::taxii

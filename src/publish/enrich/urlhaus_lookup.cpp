/*
 * Looks up one indicator at URLhaus. The indicator type picks an endpoint and a form field. One
 * form POST carries the value, with the key in the Auth-Key header. The status is checked first,
 * and a body that passes is decoded by the detail decoders into a query_status and an
 * EnrichResult. Only an "ok" status returns that result. resolve_urlhaus_settings and
 * build_urlhaus_provider prepare what the provider holds.
 */
#include "publish/enrich/urlhaus_lookup.hpp"

#include <fmt/format.h>

#include <optional>
#include <variant>

#include "common/http/http_response.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "publish/enrich/detail/urlhaus_answers.hpp"

namespace zelvo::publish {
namespace {

// Picks which detail decoder reads the body and how its fields map onto EnrichResult.
enum class Answer { Url, Host, Payload };

struct UrlhausEndpoint {
  Answer answer;
  std::string_view path;
  std::string_view field;
};

// Types not matched here, sha1 among them, give nullopt, and lookup then returns an empty result
// rather than an error.
std::optional<UrlhausEndpoint> urlhaus_endpoint(std::string_view ioc_type) {
  if (ioc_type == "url") return UrlhausEndpoint{Answer::Url, "url/", "url"};
  if (ioc_type == "ip" || ioc_type == "domain" || ioc_type == "fqdn" || ioc_type == "hostname") {
    return UrlhausEndpoint{Answer::Host, "host/", "host"};
  }
  if (ioc_type == "md5") return UrlhausEndpoint{Answer::Payload, "payload/", "md5_hash"};
  if (ioc_type == "sha256") return UrlhausEndpoint{Answer::Payload, "payload/", "sha256_hash"};
  return std::nullopt;
}

// What one decoded answer says: its status, and the result when it is "ok".
struct DecodedAnswer {
  std::string query_status;
  EnrichResult result;
};

// A url answer's date_added becomes urlhaus_first_seen; it carries no url_count.
DecodedAnswer decode_url_answer(std::string_view text) {
  auto answer = detail::decode_url_resp(text);
  EnrichResult result;
  result.urlhaus_status = std::move(answer.url_status);
  result.urlhaus_first_seen = std::move(answer.date_added);
  result.tags = std::move(answer.tags);
  result.urlhaus_reference = std::move(answer.urlhaus_reference);
  return {std::move(answer.query_status), std::move(result)};
}

// A host answer fills url_count, tags and reference, but no urlhaus_status.
DecodedAnswer decode_host_answer(std::string_view text) {
  auto answer = detail::decode_host_resp(text);
  EnrichResult result;
  result.url_count = answer.url_count;
  result.urlhaus_first_seen = std::move(answer.firstseen);
  result.tags = std::move(answer.tags);
  result.urlhaus_reference = std::move(answer.urlhaus_reference);
  return {std::move(answer.query_status), std::move(result)};
}

// A payload answer has no tags or reference; its status is the fixed text "payload", so merging
// sees that URLhaus reported something.
DecodedAnswer decode_payload_answer(std::string_view text) {
  auto answer = detail::decode_payload_resp(text);
  EnrichResult result;
  result.url_count = answer.url_count;
  result.urlhaus_status = "payload";
  result.urlhaus_first_seen = std::move(answer.firstseen);
  return {std::move(answer.query_status), std::move(result)};
}

// Payload is also the fallback for any value outside the switch.
DecodedAnswer decode_answer(Answer answer, std::string_view text) {
  switch (answer) {
    case Answer::Url:
      return decode_url_answer(text);
    case Answer::Host:
      return decode_host_answer(text);
    case Answer::Payload:
      break;
  }
  return decode_payload_answer(text);
}

// The answer in a body that is not an error status: Skipped for an empty
// body or an HTML page, Json when it does not decode.
std::variant<DecodedAnswer, EnrichError> decode_body(const http::Response& response,
                                                     Answer answer) {
  // The body is kept in a local string because `content` is a view into it.
  const std::string body = response.text();
  const std::string_view content = text::trim_start(body);
  // Leading whitespace is ignored, so a body of only whitespace counts as empty. Any text starting
  // with '<' is taken as HTML and skipped, which means it is not reported.
  if (content.empty() || content.front() == '<') return EnrichError::skipped();
  try {
    return decode_answer(answer, content);
  } catch (const detail::AnswerDecodeError& error) {
    // Only decode errors become Json failures; any other exception leaves lookup.
    return EnrichError{EnrichErrorKind::Json, error.what()};
  }
}

// The outcome of an error status, by its number.
EnrichError status_failure(int status, const std::string& url) {
  if (status == 401) {
    return {EnrichErrorKind::BadStatus, "401 Unauthorized (check URLHAUS_AUTH_KEY)"};
  }
  // A 403 is Skipped, so it is neither reported nor counted as a failed lookup.
  if (status == 403) return EnrichError::skipped();
  return {EnrichErrorKind::BadStatus, http::status_error(status, url).what()};
}

std::string request_url(const std::string& base, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return base + "/v1/" + std::string(path);
}

}  // namespace

UrlhausSettings resolve_urlhaus_settings(const EnrichEnvironment& environment,
                                         std::string_view default_base) {
  UrlhausSettings settings;
  settings.auth_key = resolve_urlhaus_auth_key(environment);
  const auto base = environment.env("URLHAUS_BASE");
  // A URLHAUS_BASE that is set but not valid UTF-8 falls back to the default. A valid empty value
  // is kept, which gives a bare "/v1/..." address.
  settings.base_url = base && text::is_valid_utf8(*base) ? *base : std::string(default_base);
  return settings;
}

// The client is built once per provider and reused by every lookup.
UrlhausProvider::UrlhausProvider(UrlhausSettings settings, LineWriter& log)
    : settings_(std::move(settings)),
      client_(
          http::ClientOptions{.user_agent = {}, .timeout = kUrlhausTimeout, .max_redirects = 0}),
      log_(log) {}

LookupOutcome UrlhausProvider::lookup(std::string_view value, std::string_view ioc_type) const {
  const auto endpoint = urlhaus_endpoint(ioc_type);
  // The type check comes before the key check, so an unsupported type never logs, skips or sends
  // anything.
  if (!endpoint) return EnrichResult{};
  if (!is_usable_key(settings_.auth_key)) return EnrichError::skipped();
  const std::string url = request_url(settings_.base_url, endpoint->path);
  std::optional<http::Response> response;
  try {
    response = client_.post_form(url, {{std::string(endpoint->field), std::string(value)}},
                                 {{"Auth-Key", settings_.auth_key}});
  } catch (const http::Error& error) {
    return EnrichError{EnrichErrorKind::Http, error.what()};
  }
  // Only 400 to 599 are error statuses. Anything else, including a 3xx that is not followed, goes
  // on to body decoding.
  if (response->status() >= 400 && response->status() <= 599) {
    return status_failure(response->status(), url);
  }
  auto decoded = decode_body(*response, endpoint->answer);
  if (const auto* error = std::get_if<EnrichError>(&decoded)) return *error;
  auto& answer = std::get<DecodedAnswer>(decoded);
  // Logged only once a body has decoded, whatever its query_status.
  log_.line(
      fmt::format("[urlhaus] {} {} -> query_status={}", ioc_type, value, answer.query_status));
  // Any query_status other than "ok" gives an empty result, so it merges as no data and is not
  // reported as a failure.
  if (answer.query_status != "ok") return EnrichResult{};
  return std::move(answer.result);
}

std::shared_ptr<const UrlhausProvider> build_urlhaus_provider(UrlhausSettings settings,
                                                              LineWriter& log) {
  // Only an empty key gets this notice; lookup still skips any key that is_usable_key refuses.
  if (settings.auth_key.empty()) {
    log.line(
        "[urlhaus] INFO: No URLHAUS auth key configured; some endpoints may return 401/limited "
        "data");
  }
  return std::make_shared<const UrlhausProvider>(std::move(settings), log);
}

}  // namespace zelvo::publish

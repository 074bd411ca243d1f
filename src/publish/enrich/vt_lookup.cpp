/*
 * Looks up one ip, domain or file hash at the VirusTotal API v3. A single GET goes out with the
 * key in the x-apikey header. The HTTP status is logged and classified. A 200 body is parsed:
 * last_analysis_stats gives hits and a score, and the first dating attribute that holds a usable
 * time gives first_seen. A fresh client is built for each lookup.
 */
#include "publish/enrich/vt_lookup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "common/http/http_client.hpp"
#include "common/json/json_reader.hpp"
#include "common/time/time_text.hpp"
#include "publish/enrich/detail/indicator_shape.hpp"
#include "publish/enrich/enrich_keys.hpp"

namespace zelvo::publish {
namespace {

using Json = nlohmann::json;

// The attributes that date an indicator, in order of preference.
constexpr std::array<const char*, 2> kHostDates{"creation_date", "whois_date"};
// File hashes are dated only by their first submission. Hosts try creation_date, then whois_date.
constexpr std::array<const char*, 1> kFileDates{"first_submission_date"};

// Where one type of indicator is asked about, and which attributes date it.
struct VtEndpoint {
  std::string_view path;
  std::span<const char* const> first_seen_attributes;
};

// Types without an endpoint here, url among them, are Skipped by lookup. sha1 is accepted here.
std::optional<VtEndpoint> vt_endpoint(std::string_view ioc_type) {
  if (ioc_type == "ip") return VtEndpoint{"/api/v3/ip_addresses/", kHostDates};
  if (ioc_type == "domain") return VtEndpoint{"/api/v3/domains/", kHostDates};
  if (ioc_type == "md5" || ioc_type == "sha1" || ioc_type == "sha256") {
    return VtEndpoint{"/api/v3/files/", kFileDates};
  }
  return std::nullopt;
}

// The member `name` of `value` when `value` is an object holding it.
const Json* member(const Json* value, const char* name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto found = value->find(name);
  return found == value->end() ? nullptr : &*found;
}

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> signed_integer(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // nlohmann counts unsigned values as integers too, so signed values are read first and unsigned
  // ones are range-checked apart. Values above the int64 maximum, floats and non-numbers give
  // nothing.
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    return value->get<std::int64_t>();
  }
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(unsigned_value);
    }
  }
  return std::nullopt;
}

// A count of engines: 0 unless a non-negative integer, at most the 32-bit
// maximum.
std::int64_t engine_count(const Json* stats, const char* name) {
  // A missing or non-integer count is 0, and a negative one is clamped to 0.
  const auto count = signed_integer(member(stats, name)).value_or(0);
  return std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max());
}

void add_score_and_hits(const Json* stats, EnrichResult& result) {
  // Without a stats object, score and hits stay empty rather than zero, and the log shows None for
  // both.
  if (stats == nullptr || !stats->is_object()) return;
  // The sum of two counts, each clamped to the int32 maximum, cannot overflow int64. It is then
  // capped at the int32 maximum.
  const std::int64_t hits =
      std::min<std::int64_t>(engine_count(stats, "malicious") + engine_count(stats, "suspicious"),
                             std::numeric_limits<std::int32_t>::max());
  result.vt_hits = static_cast<std::int32_t>(hits);
  // Five points per hit, capped at 100. For example, 7 hits give 35 and 20 or more hits give 100.
  // hits * 5 fits in int64 because hits is at most the int32 maximum.
  result.vt_score = static_cast<std::int32_t>(std::min<std::int64_t>(hits * 5, 100));
}

// Seconds since 1970 as RFC 3339 UTC text, when the instant is one the
// system's time type holds.
std::optional<std::string> unix_time_text(std::int64_t seconds) {
  // Seconds beyond the rep maximum divided by 10^9, of either sign, give nothing, and
  // add_first_seen then tries the next attribute.
  constexpr std::int64_t kLimit = std::numeric_limits<UtcTime::rep>::max() / 1'000'000'000;
  if (seconds < -kLimit || seconds > kLimit) return std::nullopt;
  return format_rfc3339(UtcTime(std::chrono::seconds(seconds)));
}

void add_first_seen(const Json* attributes, const VtEndpoint& endpoint, EnrichResult& result) {
  // The first attribute that is an integer with a formattable time wins. An out-of-range
  // creation_date falls through to whois_date; if none qualifies, first_seen stays empty.
  for (const char* name : endpoint.first_seen_attributes) {
    const auto seconds = signed_integer(member(attributes, name));
    if (!seconds) continue;
    if (auto text = unix_time_text(*seconds)) {
      result.first_seen = std::move(text);
      return;
    }
  }
}

// "Some(n)" or "None", as the score log line shows it.
std::string optional_number(const std::optional<std::int32_t>& number) {
  return number ? fmt::format("Some({})", *number) : std::string("None");
}

EnrichError failure(EnrichErrorKind kind, std::string text) { return {kind, std::move(text)}; }

// The score, hits and first-seen time of a 200 answer's body.
LookupOutcome read_answer(const std::string& body, const VtEndpoint& endpoint) {
  Json answer;
  try {
    // Parse failures and refusals both become Json errors. A body that parses but lacks data or
    // attributes gives an empty result, not an error.
    answer = read_outside_json(body).document;
  } catch (const Json::exception& error) {
    return failure(EnrichErrorKind::Json, error.what());
  } catch (const JsonRefused& refused) {  // nested too deep
    return failure(EnrichErrorKind::Json, refused.what());
  }
  const Json* attributes = member(member(&answer, "data"), "attributes");
  EnrichResult result;
  add_score_and_hits(member(attributes, "last_analysis_stats"), result);
  add_first_seen(attributes, endpoint, result);
  return result;
}

}  // namespace

VtProvider::VtProvider(std::string api_key, std::string api_base, LineWriter& log)
    : api_key_(std::move(api_key)), api_base_(std::move(api_base)), log_(log) {}

LookupOutcome VtProvider::lookup(std::string_view value, std::string_view ioc_type) const {
  const auto endpoint = vt_endpoint(ioc_type);
  // A key that is_usable_key refuses, or an unsupported type, is Skipped without a request and is
  // not reported.
  if (!is_usable_key(api_key_) || !endpoint) return EnrichError::skipped();
  // A value of the wrong shape is a reported Other failure, and nothing is sent.
  if (!detail::has_indicator_shape(value, ioc_type)) {
    return failure(EnrichErrorKind::Other,
                   fmt::format("not a well-formed {} value; not sent", ioc_type));
  }
  // The value is percent-encoded into the path and api_base_ is used as it is.
  const std::string url = api_base_ + std::string(endpoint->path) + http::percent_encode(value);
  // No redirect is followed, so the key header reaches no other host.
  const http::Client client(http::ClientOptions{
      .user_agent = std::string(kVtUserAgent), .timeout = kVtTimeout, .max_redirects = 0});
  std::optional<http::Response> response;
  try {
    response = client.get(url, {{"x-apikey", api_key_}});
  } catch (const http::Error& error) {
    return failure(EnrichErrorKind::Http, error.what());
  }
  const std::string prefix = fmt::format("[vt] {} {} -> ", ioc_type, value);
  // Every answer that arrives is logged with its status before it is classified.
  log_.line(prefix + "http_status=" + response->status_text());
  // 404 and 429 are Skipped, so they are neither reported nor counted as failed lookups.
  if (response->status() == 404 || response->status() == 429) return EnrichError::skipped();
  if (response->status() != 200) {
    // Every other non-200 status is an Http failure naming the status text and the address.
    return failure(EnrichErrorKind::Http, fmt::format("VT {} {}", response->status_text(), url));
  }
  auto outcome = read_answer(response->body(), *endpoint);
  // Score and hits are logged only when the body parsed.
  if (const auto* result = std::get_if<EnrichResult>(&outcome)) {
    log_.line(prefix + "vt_score=" + optional_number(result->vt_score) +
              " vt_hits=" + optional_number(result->vt_hits));
  }
  return outcome;
}

}  // namespace zelvo::publish

/*
 * Builds the fixed JSON bodies of the TAXII routes that need no database, and checks the Accept
 * and Authorization headers. Collection bodies are literal strings, and the collections list is
 * joined from them once, on first use. Discovery and error bodies go through nlohmann::json for
 * escaping. The Accept check splits the header into ranges and parameters by hand, and the bearer
 * check compares the key over its whole length.
 */
#include "publish/taxii_server/taxii_answers.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "common/json/json_dump.hpp"
#include "common/text/ascii.hpp"
#include "publish/taxii_server/taxii_objects.hpp"

namespace zelvo::publish {
namespace {

constexpr std::string_view kCuratedCollection =
    R"({"id":"zelvo-public-iocs","title":"ZelVO Curated IOCs",)"
    R"("description":"Indicators curated by ZelVO CTI ingestion","can_read":true,)"
    R"("can_write":false,"media_types":["application/stix+json; version=2.1"]})";

constexpr std::string_view kOsintCollection =
    R"({"id":"osint-taxii-iocs","title":"OSINT TAXII IOCs",)"
    R"("description":"Indicators pulled from external TAXII feeds","can_read":true,)"
    R"("can_write":false,"media_types":["application/stix+json; version=2.1"]})";

const std::string& collections_text() {
  // A function-local static, built on the first call and returned by reference, so the string_view
  // that taxii_collections_body hands out stays valid.
  static const std::string text = "{\"collections\":[" + std::string(kCuratedCollection) + "," +
                                  std::string(kOsintCollection) + "]}";
  return text;
}

// Equal length and bytes, in a time that depends on the lengths only.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  const std::size_t length = std::max(a.size(), b.size());
  // Unequal lengths mark a difference from the start, and the shorter string is padded with zero
  // bytes, so every position is visited whatever the contents.
  volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    difference = difference | static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}

bool printable_or_tab(std::string_view text) {
  for (const char c : text) {
    // Whether char is signed or unsigned, bytes 0x80 and above fall outside ' '..'~' and refuse
    // the header.
    if (c != '\t' && (c < ' ' || c > '~')) return false;
  }
  return true;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  // There is always at least one part: "" gives one empty part and "a,,b" gives "a", "", "b", so
  // parts.front() below always exists.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// "0", "0.", "0.0" ... "0.000": a weight that makes a media range unacceptable.
bool is_zero_weight(std::string_view q) {
  // e.g. "0.5" fails, because find_first_not_of stops at the '5'.
  return !q.empty() && q.front() == '0' &&
         q.substr(1).find_first_not_of(".0") == std::string_view::npos;
}

}  // namespace

std::string taxii_discovery_body(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  const std::string api_root = dump_json(nlohmann::json(std::string(base_url) + "/taxii2/api/"));
  return R"({"title":"ZelVO TAXII Discovery","description":"ZelVO TI internal TAXII 2.1 service",)"
         R"("default":)" +
         api_root + R"(,"api_roots":[)" + api_root + "]}";
}

std::string_view taxii_api_root_body() {
  return R"({"description":"STIX indicators from local ZelVO TI DB",)"
         R"("max_content_length":10000000,"title":"ZelVO TAXII API Root",)"
         R"("versions":["2.1","2.0"]})";
}

std::string_view taxii_collections_body() { return collections_text(); }

std::optional<std::string_view> taxii_collection_body(std::string_view id) {
  if (id == kCuratedCollectionId) return kCuratedCollection;
  if (id == kOsintCollectionId) return kOsintCollection;
  return std::nullopt;
}

std::string taxii_error_body(int status, std::string_view title, std::string_view description) {
  const nlohmann::json body = {
      {"title", title}, {"description", description}, {"http_status", std::to_string(status)}};
  return dump_json(body);
}

bool taxii_accept_admits(std::optional<std::string_view> accept) {
  if (!accept) return true;
  // An empty header value gives one empty range, which matches no type and admits nothing.
  for (const std::string_view range : split_at(*accept, ',')) {
    const std::vector<std::string_view> parts = split_at(range, ';');
    const std::string type = ascii::to_lower(ascii::trim(parts.front()));
    std::optional<std::string> version;
    bool weighted_zero = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::string_view parameter = parts[i];
      const std::size_t equals = parameter.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string name = ascii::to_lower(ascii::trim(parameter.substr(0, equals)));
      const std::string_view value = ascii::trim(parameter.substr(equals + 1));
      // A parameter repeated within one range counts at its last occurrence, and parameters
      // without "=" are skipped.
      if (name == "version") version = ascii::to_lower(value);
      if (name == "q") weighted_zero = is_zero_weight(value);
    }
    if (weighted_zero) continue;
    if (type == "*/*" || type == "application/*") return true;
    if (type == "application/taxii+json" && (!version || *version == "2.1")) return true;
  }
  return false;
}

bool taxii_bearer_accepted(std::optional<std::string_view> authorization, std::string_view key) {
  if (!authorization || !printable_or_tab(*authorization)) return false;
  const std::string_view value = *authorization;
  if (value.size() < 7) return false;
  const std::string_view scheme = value.substr(0, 7);
  // Only these two casings are taken, and any blank after the single space becomes part of the
  // compared key.
  if (scheme != "Bearer " && scheme != "bearer ") return false;
  return equal_in_constant_time(value.substr(7), key);
}

}  // namespace zelvo::publish

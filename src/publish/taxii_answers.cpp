/*
 * Produces the TAXII bodies that need no database, and the bearer check. The collection records
 * are constant JSON texts, and collections_text joins them once into a function-local static on
 * its first call, so taxii_collections_body can return a view that stays valid. Only the discovery
 * body is built per call, from the base URL. taxii_bearer_accepted screens the header text,
 * matches the scheme and then compares the rest with the key.
 */
#include "publish/taxii_answers.hpp"

#include <nlohmann/json.hpp>

#include "publish/taxii_objects.hpp"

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
  // Built once, on first use; the static outlives every view returned from it.
  static const std::string text = "{\"collections\":[" + std::string(kCuratedCollection) + "," +
                                  std::string(kOsintCollection) + "]}";
  return text;
}

// Equal length and bytes, in a time that depends on the lengths only.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  const std::size_t length = std::max(a.size(), b.size());
  // A length mismatch marks the result as unequal from the start, but the loop still runs over the
  // longer length, padding with zero. volatile keeps every OR in the loop from being skipped.
  volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    // Differences are accumulated rather than returned at the first one, so the loop does not end
    // earlier on a mismatch.
    difference = difference | static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}

bool printable_or_tab(std::string_view text) {
  for (const char c : text) {
    // Any byte outside space through '~' fails whether char is signed or not, because a byte above
    // 0x7F is either negative or above '~'.
    if (c != '\t' && (c < ' ' || c > '~')) return false;
  }
  return true;
}

}  // namespace

std::string taxii_discovery_body(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  // Dumped as a JSON string so that the URL is escaped; invalid UTF-8 is replaced by U+FFFD
  // instead of throwing.
  const std::string api_root = nlohmann::json(std::string(base_url) + "/taxii2/api/")
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return R"({"title":"ZelVO TAXII Discovery","description":"ZelVO TI internal TAXII 2.1 service",)"
         R"("default":)" +
         api_root + R"(,"api_roots":[)" + api_root + "]}";
}

std::string_view taxii_api_root_body() {
  return R"({"description":"STIX indicators from local ZelVO TI DB",)"
         R"("max_content_length":10000000,"title":"ZelVO TAXII API Root",)"
         R"("versions":["2.1","2.0"]})";
}

// A view into the static text of collections_text.
std::string_view taxii_collections_body() { return collections_text(); }

std::optional<std::string_view> taxii_collection_body(std::string_view id) {
  if (id == kCuratedCollectionId) return kCuratedCollection;
  if (id == kOsintCollectionId) return kOsintCollection;
  return std::nullopt;
}

std::string_view taxii_collection_not_found_body() {
  return R"({"detail":"collection id not found","title":"Not Found"})";
}

bool taxii_bearer_accepted(std::optional<std::string_view> authorization, std::string_view key) {
  if (!authorization || !printable_or_tab(*authorization)) return false;
  const std::string_view value = *authorization;
  // Anything shorter than "Bearer " cannot hold the scheme and its space.
  if (value.size() < 7) return false;
  const std::string_view scheme = value.substr(0, 7);
  // Only these two spellings are accepted, so "BEARER abc" is rejected while "Bearer abc" goes on
  // to compare "abc" with the key.
  if (scheme != "Bearer " && scheme != "bearer ") return false;
  return equal_in_constant_time(value.substr(7), key);
}

}  // namespace zelvo::publish

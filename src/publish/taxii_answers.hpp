#pragma once
// The TAXII server's answers that do not read the database: discovery, the
// API root, the two collections, and the bearer-key check that guards every
// route but the API root. Bodies are compact JSON; records keep their field
// order, free maps (API root, not-found) have their keys in byte order.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::publish {

// The media type of every JSON answer.
inline constexpr std::string_view kTaxiiMediaType = "application/taxii+json;version=2.1";

// Discovery: title, description, default and api_roots, the API root being
// `base_url` without trailing "/" followed by "/taxii2/api/".
std::string taxii_discovery_body(std::string_view base_url);

// {"description":...,"max_content_length":10000000,"title":...,"versions":["2.1","2.0"]}
std::string_view taxii_api_root_body();

// {"collections":[curated, OSINT]}
std::string_view taxii_collections_body();

// The collection whose id is exactly `id`; none for any other id.
std::optional<std::string_view> taxii_collection_body(std::string_view id);

// {"detail":"collection id not found","title":"Not Found"}
std::string_view taxii_collection_not_found_body();

// Whether the "Authorization" header value (none when absent) presents `key`:
// printable ASCII and tabs only, exactly "Bearer " or "bearer ", then the key
// byte for byte. The key bytes are compared in constant time.
bool taxii_bearer_accepted(std::optional<std::string_view> authorization, std::string_view key);

}  // namespace zelvo::publish

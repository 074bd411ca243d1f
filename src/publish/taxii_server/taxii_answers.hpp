#pragma once
// The TAXII server's answers that do not read the database: discovery, the
// API root, the two collections, and the bearer-key check that guards every
// route but the API root, the error messages and the media types a client
// may ask for. Bodies are compact JSON; records keep their field order, free
// maps (API root, error messages) have their keys in byte order.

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

// A TAXII error message: {"description":...,"http_status":"<status>","title":...}.
std::string taxii_error_body(int status, std::string_view title, std::string_view description);

// Whether an "Accept" header value (none when absent: anything goes) admits
// a TAXII 2.1 answer: one of its media ranges is "*/*", "application/*",
// "application/taxii+json" without a version, or with version 2.1, and not
// weighted q=0. Names and the version parameter compare without case; blanks
// around the parts are ignored.
bool taxii_accept_admits(std::optional<std::string_view> accept);

// Whether the "Authorization" header value (none when absent) presents `key`:
// printable ASCII and tabs only, exactly "Bearer " or "bearer ", then the key
// byte for byte. The key bytes are compared in constant time.
bool taxii_bearer_accepted(std::optional<std::string_view> authorization, std::string_view key);

}  // namespace zelvo::publish

/*
 * Builds the request URLs by plain concatenation of the server, the API root and fixed path parts.
 * Only the collection id is encoded.
 */
#include "ingest/taxii/detail/taxii_urls.hpp"

#include "common/http/http_client.hpp"

namespace zelvo::ingest::taxii {
namespace {

std::string path_segment(std::string_view text) {
  // Example: a collection ".." gives ".../collections/%2E%2E/objects", which no longer reads as a
  // dot segment.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return http::percent_encode(text);
}

}  // namespace

std::string collections_url(std::string_view server, std::string_view api_root) {
  return std::string(server) + std::string(api_root) + "collections";
}

std::string objects_url(std::string_view server, std::string_view api_root,
                        std::string_view collection_id) {
  return collections_url(server, api_root) + "/" + path_segment(collection_id) + "/objects";
}

}  // namespace zelvo::ingest::taxii

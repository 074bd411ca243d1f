/*
 * Wraps a discovery or collection-list request. An HTTP status error is rethrown nested inside a
 * message telling the user to end --server with "/", but only when the server and API root run
 * together without a slash.
 */
#include "ingest/taxii/detail/server_slash_hint.hpp"

#include <exception>
#include <stdexcept>
#include <string>

#include "common/http/http_client.hpp"

namespace zelvo::ingest::taxii {
namespace {

bool runs_together(std::string_view server, std::string_view api_root) {
  return !server.empty() && !server.ends_with('/') && !api_root.starts_with('/');
}

}  // namespace

nlohmann::json with_server_slash_hint(std::string_view server, std::string_view api_root,
                                      const std::function<nlohmann::json()>& request) {
  try {
    return request();
  } catch (const http::Error& error) {
    // The bare throw rethrows the original object, so a TaxiiKeyAsked keeps its type.
    if (error.kind() != http::ErrorKind::http_status || !runs_together(server, api_root)) throw;
    std::throw_with_nested(std::runtime_error(
        "the TAXII server refused the request: --server " + http::url_without_credentials(server) +
        " does not end in \"/\" (TAXII addresses do, and the API root is joined to it as "
        "written); end --server with \"/\""));
  }
}

}  // namespace zelvo::ingest::taxii

/*
 * Runs one TAXII pull. It builds the HTTP client from the limits, checks that discovery answers
 * with JSON, reads the collection list and chooses a collection. It then pulls every objects page
 * and stores each page as the callback receives it. Both discovery and the collection list go
 * through the slash hint. The database connection is created on the first callback and reused by
 * later ones. A progress line marks each stage.
 */
#include "ingest/taxii/taxii_ingest.hpp"

#include <fmt/format.h>

#include "common/db/database.hpp"
#include "common/http/http_client.hpp"
#include "ingest/taxii/detail/collections.hpp"
#include "ingest/taxii/detail/object_pages.hpp"
#include "ingest/taxii/detail/server_slash_hint.hpp"
#include "ingest/taxii/detail/stix_rows.hpp"
#include "ingest/taxii/detail/taxii_request.hpp"
#include "ingest/taxii/detail/taxii_urls.hpp"

namespace zelvo::ingest {

void ingest_taxii(const TaxiiPullRequest& request, const TaxiiClientLimits& limits,
                  LineWriter& progress, const SkipReporter& skips) {
  using namespace taxii;
  const http::Client client({.user_agent = std::string(TAXII_USER_AGENT),
                             .timeout = limits.request_timeout,
                             .stall_limit = limits.stall_limit,
                             .max_body_bytes = limits.max_body_bytes});
  // Computed once, so every request of the pull carries the same value, or no Authorization header
  // when the key is empty.
  const std::optional<std::string> authorization = authorization_value(request.api_key);

  // The discovery answer must be JSON; the API root comes from the request.
  with_server_slash_hint(request.server, "",
                         [&] { return taxii_get_json(client, request.server, authorization); });
  progress.line("[taxii] connected to " + http::url_without_credentials(request.server));

  const CollectionList list =
      read_collection_list(with_server_slash_hint(request.server, request.api_root, [&] {
        return taxii_get_json(client, collections_url(request.server, request.api_root),
                              authorization);
      }));
  // chosen refers into list, which lives until the function returns, so chosen.id stays valid for
  // the objects URL.
  const Collection& chosen = choose_collection(list, request.collection);
  progress.line("[taxii] using collection: " + chosen.id);

  // This stays empty until the page callback first runs, so a pull that fails earlier never opens
  // the database.
  std::optional<db::Connection> conn;
  const std::size_t objects = pull_object_pages(
      client, objects_url(request.server, request.api_root, chosen.id), authorization,
      {.limit = limits.page_limit, .max_pages = limits.max_pages},
      [&](const std::vector<StixRow>& rows) {
        // The connection is opened once and reused by every later page; an open failure throws
        // from inside the callback.
        if (!conn) conn.emplace(db::Connection::open(request.db_path));
        store_stix_rows(*conn, rows);
      },
      skips);
  // objects is the count pull_object_pages returns, printed as is.
  progress.line(fmt::format("[taxii] pulled {} objects", objects));
  progress.line("[taxii] stored into " + request.db_path);
}

}  // namespace zelvo::ingest

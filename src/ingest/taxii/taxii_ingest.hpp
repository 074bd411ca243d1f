#pragma once
// The TAXII 2.1 pull of taxii-ingest: discovery, the collection list, every
// objects page of the chosen collection, then each object kept as its JSON
// text in the table stix_objects of a database file, page by page.
//
//   ingest_taxii({.server = url, .db_path = "ti.db", ...}, taxii_client_limits(),
//                progress, skips);
//
// Each page is stored as it arrives, in a transaction of its own, so memory
// holds one page whatever the size of the collection. A pull that fails
// leaves the pages stored before the failure (each one whole); objects are
// keyed by id, so pulling again completes the table without doubling it.
//
// Progress lines go to `progress`: "[taxii] connected to <server>",
// "[taxii] using collection: <id>", "[taxii] pulled <n> objects" and
// "[taxii] stored into <db path>". A server that announces more objects
// without saying where they are is reported through `skips` and the objects
// received are kept. A server that sends nothing for the stall limit ends the
// pull with an error naming the page it was on. Any other failure throws. The
// database file is opened when the first page arrives. A key in `api_key`
// goes as a bearer token; credentials in the server URL (user:password@) go
// as HTTP Basic authentication. Credentials never appear in a line or an
// error.

#include <string>

#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/http/http_client.hpp"
#include "ingest/taxii/taxii_settings.hpp"

namespace zelvo::ingest {

struct TaxiiPullRequest {
  std::string server;      // discovery URL, base of every request
  std::string api_root;    // appended to `server` as it stands
  std::string collection;  // id or title of the wanted collection (see choose_collection)
  std::string db_path;     // database file that receives the objects
  std::string api_key;     // bearer key; empty: no Authorization header
};

// The error of an answer 401 (Unauthorized) to a request sent without a key,
// so a caller can say where the key goes; its text is that of any other
// error status.
class TaxiiKeyAsked : public http::Error {
 public:
  using http::Error::Error;
};

void ingest_taxii(const TaxiiPullRequest& request, const TaxiiClientLimits& limits,
                  LineWriter& progress, const SkipReporter& skips);

}  // namespace zelvo::ingest

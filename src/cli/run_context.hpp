#pragma once
// The values of one run, set up by the start-up sequence in a fixed order and
// released in the reverse order: the handler connection first, the first
// connection last.

#include <memory>
#include <string>

#include "cli/cli_model.hpp"
#include "cli/startup_files.hpp"
#include "common/db/database.hpp"
#include "common/http/http_client.hpp"

namespace zelvo::cli {

struct RunContext {
  // Runs the start-up sequence for a parsed command line: opens the database
  // with the schema, loads .env, copies API keys into the key store, builds
  // the shared HTTP client, loads the feed list, the source metadata and the
  // phrase map, and opens the handler connection. A failing step throws its
  // error unchanged; what was set up so far is released.
  explicit RunContext(Cli parsed);

  Cli cli;
  db::Connection first_conn;
  std::string db_path;
  std::shared_ptr<const http::Client> http_client;
  StartupFiles files;  // feeds, feed_urls, source_meta, tech_rules
  db::Connection conn;
};

// "-ZelvoCTI/v1.3 (+<product address>)": the user agent of the shared client;
// the feed commands' own clients use the address with its "www." host.
std::string product_user_agent(bool www_host = false);

// The shared client's settings: the product user agent and a total limit of
// `timeout_seconds` per request (0: none).
http::ClientOptions shared_client_options(std::uint64_t timeout_seconds);

}  // namespace zelvo::cli

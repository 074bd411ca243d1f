/*
 * Sets up and runs the TAXII server for taxii-serve. The bind address is parsed first, and the
 * database path and key are then resolved from options or environment. The database is opened and
 * read once before anything binds. The server is then bound, announced and served until a signal
 * stops it. Helper failures are wrapped with context naming the step that failed.
 */
#include "cli/handlers/taxii_serve.hpp"

#include <stdexcept>

#include "common/core/errors.hpp"
#include "common/db/database.hpp"
#include "common/platform/termination_cleanup.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::cli {
namespace {

constexpr std::string_view kApiKeyVariable = "ZELVO_TAXII_API_KEY";

// A variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8_variable(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(std::string(name).c_str());
  // A set but non-UTF-8 value is treated as unset, so callers fall back or fail as if it were
  // missing.
  if (value && !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

publish::SocketAddress parse_bind(const std::string& bind) {
  // The parser's exception becomes the nested cause under "invalid --bind".
  return with_context("invalid --bind", [&] { return publish::parse_socket_address(bind); });
}

}  // namespace

std::optional<std::string> taxii_api_key(const std::optional<std::string>& option,
                                         const EnvLookup& env) {
  // An option, even an empty one, wins over the variable. An empty key from either source is then
  // refused.
  std::optional<std::string> key = option ? option : utf8_variable(env, kApiKeyVariable);
  if (key && key->empty()) {
    throw std::runtime_error(
        "the TAXII API key is empty (--api-key or ZELVO_TAXII_API_KEY); give a non-empty key "
        "or none");
  }
  return key;
}

std::string taxii_db_path(const std::optional<std::string>& option, const EnvLookup& env) {
  if (option) return *option;
  if (std::optional<std::string> path = utf8_variable(env, kDbPathVariable)) return *path;
  throw std::runtime_error("ZELVO_TI_DB not set and no --db-path given");
}

void check_taxii_database(const std::string& path) {
  with_context("cannot serve the database " + path, [&] {
    if (path.empty()) throw std::runtime_error("the path is empty (ZELVO_TI_DB)");
    db::Connection conn = db::Connection::open_existing(path);
    // SQLite reads the file first here: "file is not a database".
    conn.prepare("SELECT count(*) FROM sqlite_master").step();
  });
}

std::optional<std::string> taxii_open_network_warning(const publish::SocketAddress& address,
                                                      bool has_key) {
  // A key, or a loopback address, is enough to suppress the warning.
  if (has_key || publish::is_loopback(address)) return std::nullopt;
  return "[taxii] warning: no API key is configured and " + publish::socket_address_text(address) +
         " is not a loopback address: every collection is open to the network";
}

void run_taxii_serve(const TaxiiServeArgs& args, const EnvLookup& env, LineWriter& out,
                     LineWriter& err) {
  // Parsed before anything else, so a malformed --bind is reported ahead of path, key or database
  // errors.
  publish::SocketAddress address = parse_bind(args.bind);
  // Bound to port 0, the discovery answer names the port the system chose.
  publish::TaxiiServerSettings settings{
      .db_path = taxii_db_path(args.db_path, env),
      .api_key = taxii_api_key(args.api_key, env),
      .base_url = address.port == 0 ? std::string() : "http://" + args.bind};
  // Runs before the server is built or bound, so a bad database fails without opening a socket.
  check_taxii_database(settings.db_path);
  const auto warning = taxii_open_network_warning(address, settings.api_key.has_value());
  publish::TaxiiServer server(std::move(settings));
  with_context("cannot listen on " + publish::socket_address_text(address),
               [&] { server.bind(address); });
  // Read back from the server so that, with port 0 asked, the listening line shows the port
  // actually chosen.
  address.port = server.port();
  // Printed only after a successful bind, so a failed bind produces no warning.
  if (warning) err.line(*warning);
  out.line("Zelvo TAXII listening on http://" + publish::socket_address_text(address));
  // A signal ends the serving; the server's connections close on the way out.
  const platform::WakeOnSignal stop_serving([&server] { server.stop(); });
  server.serve();
}

}  // namespace zelvo::cli

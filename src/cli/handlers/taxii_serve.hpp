#pragma once
// Handler of taxii-serve: resolves the key and the database path, binds the
// listening address and serves until the process is ended.

#include <optional>
#include <string>

#include "cli/cli_definition.hpp"
#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"
#include "publish/taxii_server/taxii_server.hpp"

namespace zelvo::cli {

// The bearer key: --api-key when given, else ZELVO_TAXII_API_KEY when set and
// valid UTF-8, else none (every route open). A configured key that is empty
// would let "Bearer " alone in, so it is an error.
std::optional<std::string> taxii_api_key(const std::optional<std::string>& option,
                                         const EnvLookup& env);

// The database path: --db-path when given, else ZELVO_TI_DB when set and valid
// UTF-8; otherwise the error "ZELVO_TI_DB not set and no --db-path given".
std::string taxii_db_path(const std::optional<std::string>& option, const EnvLookup& env);

// Checks, before anything is bound, that `path` names a database the server
// can open and read: an empty path, a missing file, one the rule of the
// database path refuses, or a file that is no database is the error "cannot
// serve the database PATH" with the reason as its cause.
void check_taxii_database(const std::string& path);

// The warning for an address outside the loopback served without a key;
// none otherwise.
std::optional<std::string> taxii_open_network_warning(const publish::SocketAddress& address,
                                                      bool has_key);

// Resolves the settings, checks the database, binds --bind, prints "Zelvo TAXII listening on
// http://ADDRESS" on `out` once the socket is bound (and a warning on `err`
// when a non-loopback address is served without a key), then serves until
// the process ends. A bad --bind is the error "invalid --bind" with the
// reason as its cause; an address that cannot be bound is the system's error.
void run_taxii_serve(const TaxiiServeArgs& args, const EnvLookup& env, LineWriter& out,
                     LineWriter& err);

}  // namespace zelvo::cli

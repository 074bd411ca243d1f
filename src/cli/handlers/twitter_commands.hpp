#pragma once
// Handlers of ingest-twitter and ingest-twitter-users.

#include <filesystem>

#include "cli/cli_model.hpp"
#include "common/core/environment.hpp"
#include "common/core/line_writer.hpp"

namespace zelvo::cli {

// Runs the command's tasks against the database at `db_path`, with `env`
// for TWITTER_BEARER; results go to `out`, warnings and failures to `err`.
void run_ingest_twitter(const IngestTwitter& command, const std::filesystem::path& db_path,
                        const EnvLookup& env, LineWriter& out, LineWriter& err);
void run_ingest_twitter_users(const IngestTwitterUsers& command,
                              const std::filesystem::path& db_path, const EnvLookup& env,
                              LineWriter& out, LineWriter& err);

}  // namespace zelvo::cli

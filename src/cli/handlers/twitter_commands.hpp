#pragma once
// Handlers of ingest-twitter and ingest-twitter-users.

#include <filesystem>

#include "cli/cli_model.hpp"

namespace zelvo::cli {

// Runs the command's tasks against the database at `db_path`, with the
// process's environment for TWITTER_BEARER; results go to standard output,
// warnings and failures to standard error.
void run_ingest_twitter(const IngestTwitter& command, const std::filesystem::path& db_path);
void run_ingest_twitter_users(const IngestTwitterUsers& command,
                              const std::filesystem::path& db_path);

}  // namespace zelvo::cli

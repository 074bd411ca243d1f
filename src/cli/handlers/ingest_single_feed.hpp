#pragma once
// Handler of ingest-single-feed URL.

#include <filesystem>

#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"
#include "common/http/http_client.hpp"

namespace zelvo::cli {

// Ingests the command's feed once into the database at `db_path` with the
// run's shared client, taking the current time as the run's `now`. Progress
// goes to `out`, skipped entries to `err`; an error ends the command.
void run_ingest_single_feed(const IngestSingleFeed& command, const std::filesystem::path& db_path,
                            const http::Client& client, LineWriter& out, LineWriter& err);

}  // namespace zelvo::cli

#pragma once
// Handler of ingest-single URL [SOURCE].

#include <filesystem>

#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"
#include "common/http/http_client.hpp"

namespace zelvo::cli {

// Stores the command's page in the database at `db_path`, fetched with the
// run's shared client, with the current time as its first-seen time; writes
// the result lines to `out`. An error ends the command before any line.
void run_ingest_single(const IngestSingle& command, const std::filesystem::path& db_path,
                       const http::Client& client, LineWriter& out);

}  // namespace zelvo::cli

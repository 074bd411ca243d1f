#pragma once
// The handlers of the feed-run subcommands `ingest` and
// `ingest-yesterday-only`.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_model.hpp"
#include "cli/run_context.hpp"
#include "common/config/config_files.hpp"
#include "common/core/line_writer.hpp"
#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::cli {

// The client of the commands that run feeds on their own (`ingest`,
// `auto-export`): the product user agent with the "www." address and a
// total limit of `timeout_seconds` per request.
http::ClientOptions feed_command_client_options(std::uint64_t timeout_seconds);

// `ingest`: reads the `--feeds` list (an open or parse failure is thrown
// unchanged), drops exact and host-plus-path duplicates and reports them on
// standard error, reads `--sources` as written (silently empty when missing
// or invalid), and runs every feed into the run's database: progress and
// results on `out`, the duplicates report, failures and skipped input on
// `err`.
void run_ingest(const Ingest& command, const RunContext& ctx, UtcTime now, LineWriter& out,
                LineWriter& err);

// `ingest-yesterday-only`: the start-up's feed list and normalised source
// metadata, the shared client and the top-level concurrency; writes as
// `ingest` does.
void run_ingest_yesterday_only(const RunContext& ctx, UtcTime now, LineWriter& out,
                               LineWriter& err);

}  // namespace zelvo::cli

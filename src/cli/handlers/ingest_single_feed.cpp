/*
 * Passes the database path as a string and a fresh utc_now() to the single-feed ingest. The same
 * err writer backs the SkipReporter for skipped entries.
 */
#include "cli/handlers/ingest_single_feed.hpp"

#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"
#include "ingest/feed_run/single_feed.hpp"

namespace zelvo::cli {

void run_ingest_single_feed(const IngestSingleFeed& command, const std::filesystem::path& db_path,
                            const http::Client& client, LineWriter& out, LineWriter& err) {
  const SkipReporter skips(err);
  ingest::ingest_single_feed(client, command.url, db_path.string(), utc_now(),
                             {.progress = out, .skips = skips});
}

}  // namespace zelvo::cli

#include "cli/handlers/ingest_single_feed.hpp"

#include "ingest/feed_run/single_feed.hpp"

namespace zelvo::cli {

void run_ingest_single_feed(const IngestSingleFeed& command, const std::filesystem::path& db_path,
                            const http::Client& client, std::ostream& out, std::ostream& err) {
  ingest::ingest_single_feed(client, command.url, db_path, utc_now(), out, err);
}

}  // namespace zelvo::cli

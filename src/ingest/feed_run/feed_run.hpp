#pragma once
// The feed runs: one task per feed, at most `concurrency` at a time (0 runs
// as 1), every task waited for, then the statistics of the last 14 days.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/config/config_files.hpp"
#include "common/db/database.hpp"
#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"
#include "ingest/feed_run/feed_output.hpp"

namespace zelvo::ingest {

// What a feed run needs besides its feed list.
struct FeedRunSettings {
  std::string db_path;
  std::uint64_t concurrency = 1;
  std::shared_ptr<const http::Client> client;
  config::SourceMetaMap source_meta;  // each task gets its own copy
  UtcTime now;                        // one value for every task of the run
  // A connection the run holds open on its database from start to end; when
  // given, the closing steps read the path only while it still names that
  // connection's file, and otherwise end the run with the moved-database
  // error (a folder on the path renamed or switched to another database's).
  const db::Connection* run_file = nullptr;
};

// Runs ingest_one_feed for every URL, in list order. A task's failures stay
// inside it, except a failure of the database as a whole (read-only, full,
// damaged, a table missing): then no further task starts, and once the
// running tasks have stopped the run ends with "storing entries in the
// database <path> failed; the run stopped" over that failure, without the
// statistics. Otherwise, when some feeds could be read and some not, writes
// "[ingest-all] <failed> of <tried> feeds could not be read (<reason> <n>,
// ...)"; opens the database, runs the schema batch and prints the statistics
// (14 days, junk excluded); an error of these closing steps is thrown. When
// feeds were tried and none could be read, the run then fails with "no feed
// could be read: <failed> of <tried> failed (<reason> <n>, ...)".
void ingest_feeds(const FeedRunSettings& settings, const std::vector<std::string>& feed_urls,
                  FeedOutput output);

// `ingest-yesterday-only`: prints the window line, runs
// ingest_one_feed_windowed over the previous UTC day of `now` for every URL,
// then the same closing steps as ingest_feeds (its failure line starts with
// "[ingest] ").
void ingest_yesterday_only(const FeedRunSettings& settings,
                           const std::vector<std::string>& feed_urls, FeedOutput output);

}  // namespace zelvo::ingest

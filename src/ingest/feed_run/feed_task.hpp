#pragma once
// The per-feed task of the feed runs: fetch and parse one feed, then, entry
// by entry, fetch the article page, build its text, store the item with its
// indicators, tag it and store the detection rules found in its text. Every
// failure of a feed or an entry is reported as a skip and ends the task or
// skips or degrades one entry; a failure of the database as a whole ends the
// task and is recorded in the input's StoreFailure.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/config/config_files.hpp"
#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"
#include "ingest/feed_run/feed_output.hpp"
#include "ingest/feed_run/feed_reads.hpp"
#include "ingest/feed_run/store_failure.hpp"
#include "ingest/feeds/time_window.hpp"

namespace zelvo::ingest {

// What one task receives; the task owns its copy.
struct FeedTaskInput {
  std::string feed_url;
  std::string db_path;
  std::shared_ptr<const http::Client> client;  // shared by every task of the run
  config::SourceMetaMap source_meta;
  UtcTime now;  // one value for the whole run
  // Shared by the tasks of one run: a failure of the database as a whole is
  // recorded there and stops the task (see StoreFailure). Null: thrown.
  StoreFailure* store_failure = nullptr;
  // Shared by the tasks of one run: whether the feed could be read, and if
  // not why. Null: not counted.
  FeedReads* reads = nullptr;
};

// The task of `ingest` and `auto-export`; its lines start with "[ingest-all]".
void ingest_one_feed(const FeedTaskInput& input, FeedOutput output);

// The task of `ingest-yesterday-only`: only entries whose published time,
// else updated time, lies in `window` are handled; its lines start with
// "[ingest]".
void ingest_one_feed_windowed(const FeedTaskInput& input, const TimeWindow& window,
                              FeedOutput output);

// The source of a feed's items: its title, else its URL; a source that
// starts with "http" and names (or, failing that, whose feed URL names) a
// host ending with `magazine_suffix` becomes `magazine_name`.
std::string feed_source(const std::optional<std::string>& title, std::string_view feed_url,
                        std::string_view magazine_suffix, std::string_view magazine_name);

}  // namespace zelvo::ingest

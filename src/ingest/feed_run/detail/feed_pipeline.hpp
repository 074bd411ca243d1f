#pragma once
// The one entry pipeline of the feed commands: fetch and parse a feed, open
// the database, then entry by entry prepare it off the writer's lock
// (prepare_entry.hpp: choose the link, fetch the page, build the text and
// find its indicators, tags and detection rules); then hand the entry to the
// run's one writer, which stores it as one unit (store_steps.hpp: the item
// with its indicators, its id looked up when that failed, its tags, its
// rules) in one transaction with other entries (group_writer.hpp). Each
// entry's lines are held until its store is settled and then written in
// order; the closing line of a feed follows once its entries are stored.
// Every step says what it came to, and the pipeline's FailurePolicy decides
// once per failed step what that means (failure_policy.hpp).
// `ingest`, `ingest-yesterday-only` and `ingest-single-feed` run it with the
// values of their FeedPipeline; those values are everything that differs
// between them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/config/config_files.hpp"
#include "common/db/group_writer.hpp"
#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"
#include "ingest/feed_run/detail/failure_policy.hpp"
#include "ingest/feed_run/feed_output.hpp"
#include "ingest/feed_run/feed_reads.hpp"
#include "ingest/feed_run/store_failure.hpp"
#include "ingest/feeds/time_window.hpp"

namespace zelvo::ingest {

// How an entry's page is fetched (see entry_page.hpp).
enum class PageRoute {
  guarded_with_retry,  // fetch_entry_page: a failed page stays empty and the entry goes on
  once,                // fetch_page_once: a failed or empty page skips the entry
};

// How an entry's text is built from its page.
enum class TextRule {
  article,    // build_article_text: selected article text, vendor step; never skips
  main_text,  // html_to_main_text; a text that is blank after trimming skips the entry
};

struct FeedPipeline {
  // Starts the feed-level report lines and the failed-store line.
  std::string_view prefix;
  // Starts the line printed on the progress writer after the last entry,
  // followed by the source.
  std::string_view closing;
  // What a failure does. FailurePolicy::Mode::end_run: failing to fetch or
  // parse the feed or to open the database, a failed item look-up or rule
  // extraction, and any other error of an entry end the run with that error
  // (an item's rules are then stored together or not at all).
  // FailurePolicy::Mode::skip: the feed failures are reported and end the
  // task, a look-up that finds no item ends the entry (its failed store was
  // reported), and the failures of rules, of tagging and any other error of
  // an entry are reported and skip it. Either way a failed indicator
  // extraction is reported and the item stays.
  FailurePolicy failures;
  // A feed without a usable title on the magazine's host is named after the
  // magazine (feed_source); otherwise the source is the title, else the URL.
  bool magazine_source;
  // Entries whose published time, else updated time, lies outside are passed
  // over without a message; nullptr handles every entry.
  const TimeWindow* window;
  // Links holding '|' are reported as bad URL candidates and skipped.
  bool reject_piped_links;
  PageRoute page_route;
  TextRule text_rule;
  // CVE and malware-family tagging of every stored item.
  bool tag_items;
  // The line on the progress writer when rules were added: a format with the
  // fields {id} and {added}.
  std::string_view rules_added;
  // Starts the "[rules] " line of a failed rule extraction, followed by the
  // item id, ": " and the error (only when failures do not end the run).
  std::string_view rules_failure;
};

// One feed to run through the pipeline.
struct FeedJob {
  const http::Client& client;
  std::string_view feed_url;
  std::string_view db_path;
  const config::SourceMetaMap& source_meta;
  UtcTime now;  // every stored entry gets it
  // Where a failure of the database as a whole is recorded when failures do
  // not end the run; the job stops at its next entry once one is recorded
  // (also by another job). Null: such a failure is thrown (see
  // run_feed_pipeline for the one before the entries).
  StoreFailure* store_failure = nullptr;
  // Where the job counts its feed as read or failed. Null: not counted.
  FeedReads* reads = nullptr;
  // The run's one writer (open_entry_writer). Null: the job has its own and
  // waits for it before it returns.
  db::GroupWriter* writer = nullptr;
};

// The writer of a run's entries on `db_path`: its connection gets the schema
// batch once (a failure of the batch shows up in the writes).
std::unique_ptr<db::GroupWriter> open_entry_writer(const std::string& db_path);

// Runs `job` as `pipeline` says. A write transaction that finds the database
// locked is begun again (db::retry_while_busy). A failure of the database as a whole
// (db::is_database_failure) ends the job: it is recorded in
// job.store_failure, or thrown when there is none; but before the entries
// (reading the feed, opening the database), when failures are skipped, it
// is said as the feed's line and only recorded. Otherwise throws only when
// failures end the run.
void run_feed_pipeline(const FeedJob& job, const FeedPipeline& pipeline, FeedOutput output);

}  // namespace zelvo::ingest

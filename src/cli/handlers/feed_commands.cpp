/*
 * Builds the HTTP client options of the feed commands and runs the two feed ingests. `ingest`
 * makes its own client and rereads the --feeds and --sources files. `ingest-yesterday-only` uses
 * what start-up already put in the RunContext, including its client, feed list and concurrency.
 * Both give the feed run the context's first connection and one SkipReporter on err.
 */
#include "cli/handlers/feed_commands.hpp"

#include "common/config/config_files.hpp"
#include "common/core/line_writer.hpp"
#include "common/core/skip_reporter.hpp"
#include "ingest/feed_run/feed_run.hpp"
#include "ingest/feeds/feed_list.hpp"

namespace zelvo::cli {

http::ClientOptions feed_command_client_options(std::uint64_t timeout_seconds) {
  http::ClientOptions options = shared_client_options(timeout_seconds);
  // Starts from shared_client_options so the timeout and the other shared settings stay; only the
  // user agent is replaced.
  options.user_agent = product_user_agent(true);
  return options;
}

void run_ingest(const Ingest& command, const RunContext& ctx, UtcTime now, LineWriter& out,
                LineWriter& err) {
  auto client = std::make_shared<const http::Client>(feed_command_client_options(command.timeout));
  const ingest::ReducedFeedList feeds =
      ingest::reduce_feed_list(config::read_feeds_file(command.feeds).feeds);
  // The duplicates report reaches err before any feed is fetched.
  err.text(ingest::feed_list_report(feeds));
  const SkipReporter skips(err);
  ingest::ingest_feeds({.db_path = ctx.db_path,
                        .concurrency = command.concurrency,
                        .client = std::move(client),
                        .source_meta = config::read_sources_as_written(command.sources, skips),
                        .now = now,
                        .run_file = &ctx.first_conn},
                       feeds.urls, {.progress = out, .skips = skips});
}

void run_ingest_yesterday_only(const RunContext& ctx, UtcTime now, LineWriter& out,
                               LineWriter& err) {
  const SkipReporter skips(err);
  ingest::ingest_yesterday_only({.db_path = ctx.db_path,
                                 .concurrency = ctx.cli.concurrency,
                                 .client = ctx.http_client,
                                 .source_meta = ctx.files.source_meta,
                                 .now = now,
                                 .run_file = &ctx.first_conn},
                                ctx.files.feed_urls, {.progress = out, .skips = skips});
}

}  // namespace zelvo::cli

/*
 * Maps the parsed records of the two Twitter subcommands onto the ingest layer's option structs
 * and runs them. Both handlers have one shape: a skip reporter on `err` without a prefix, the
 * database path turned into a string, and `out` plus that reporter passed together as the output
 * pair.
 */
#include "cli/handlers/twitter_commands.hpp"

#include "common/core/skip_reporter.hpp"
#include "ingest/twitter/twitter_commands.hpp"

namespace zelvo::cli {

void run_ingest_twitter(const IngestTwitter& command, const std::filesystem::path& db_path,
                        const EnvLookup& env, LineWriter& out, LineWriter& err) {
  // Unlike the TAXII handler, this reporter gets no prefix, so skip lines appear as the ingest
  // layer words them.
  const SkipReporter skips(err);
  // The search command passes lang. The command's timeout field goes in as timeout_seconds.
  ingest::twitter_search_command({.twitter_file = command.twitter,
                                  .bearer = command.bearer,
                                  .max_results = command.max_results,
                                  .lang = command.lang,
                                  .concurrency = command.concurrency,
                                  .timeout_seconds = command.timeout,
                                  .db_path = db_path.string()},
                                 env, {.out = out, .skips = skips});
}

void run_ingest_twitter_users(const IngestTwitterUsers& command,
                              const std::filesystem::path& db_path, const EnvLookup& env,
                              LineWriter& out, LineWriter& err) {
  const SkipReporter skips(err);
  // Same mapping as the search command, with exclude_retweets and exclude_replies in place of
  // lang.
  ingest::twitter_users_command({.twitter_file = command.twitter,
                                 .bearer = command.bearer,
                                 .max_results = command.max_results,
                                 .exclude_retweets = command.exclude_retweets,
                                 .exclude_replies = command.exclude_replies,
                                 .concurrency = command.concurrency,
                                 .timeout_seconds = command.timeout,
                                 .db_path = db_path.string()},
                                env, {.out = out, .skips = skips});
}

}  // namespace zelvo::cli

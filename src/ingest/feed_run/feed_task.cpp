/*
 * Turns a FeedTaskInput into the shared entry pipeline's job and settings, and names a feed's
 * source. Both task entry points build the job through job_of and a FeedPipeline through
 * task_pipeline, then hand both to run_feed_pipeline; the plain and the windowed task differ only
 * in the line prefix, the optional window and the wording of the rule-failure line. feed_source is
 * the rule that replaces a URL-like source naming a magazine host with the magazine's name.
 */
#include "ingest/feed_run/feed_task.hpp"

#include "common/url/url.hpp"
#include "ingest/feed_run/detail/feed_pipeline.hpp"

namespace zelvo::ingest {
namespace {

// The pipeline of the feed tasks; the windowed task differs only in its
// prefix, its window and its rule-failure line.
FeedPipeline task_pipeline(std::string_view prefix, const TimeWindow* window,
                           std::string_view rules_failure) {
  // The closing line reuses the task prefix, failures stay inside the task (the run does not end
  // on them), and pages go through the guarded route with a retry, unlike the single-feed command.
  return {.prefix = prefix,
          .closing = prefix,
          .failures_end_run = false,
          .magazine_source = true,
          .window = window,
          .reject_piped_links = false,
          .page_route = PageRoute::guarded_with_retry,
          .text_rule = TextRule::article,
          .tag_items = true,
          .rules_added = "[rules] item_id={id} added={added}",
          .rules_failure = rules_failure};
}

FeedJob job_of(const FeedTaskInput& input) {
  // Dereferences the shared client, so `input.client` must be non-null; the store failure and read
  // counters pass through as the run's shared objects, or null.
  return {.client = *input.client,
          .feed_url = input.feed_url,
          .db_path = input.db_path,
          .source_meta = input.source_meta,
          .now = input.now,
          .store_failure = input.store_failure,
          .reads = input.reads};
}

}  // namespace

std::string feed_source(const std::optional<std::string>& title, std::string_view feed_url,
                        std::string_view magazine_suffix, std::string_view magazine_name) {
  // A title that is set but empty is still used as the source as it stands; only a missing title
  // falls back to the feed URL.
  std::string source = title ? *title : std::string(feed_url);
  // A source that does not look like a URL is returned unchanged, so a plain title such as "Daily
  // Notes" is never replaced.
  if (source.size() < 4 || !source.starts_with("http")) return source;
  auto url = Url::parse(source);
  // A title that starts with "http" but does not parse, such as "httpd tips", is judged by the
  // feed URL's host instead, so it too can become the magazine name.
  if (!url) url = Url::parse(feed_url);
  // Checks `host()` before reading `hostname()`, so URLs without a host keep their source.
  if (url && url->host() && url->hostname().ends_with(magazine_suffix)) {
    return std::string(magazine_name);
  }
  return source;
}

void ingest_one_feed(const FeedTaskInput& input, FeedOutput output) {
  run_feed_pipeline(job_of(input),
                    task_pipeline("[ingest-all] ", nullptr, "extraction failed item_id="), output);
}

void ingest_one_feed_windowed(const FeedTaskInput& input, const TimeWindow& window,
                              FeedOutput output) {
  run_feed_pipeline(job_of(input), task_pipeline("[ingest] ", &window, "extract failed item_id="),
                    output);
}

}  // namespace zelvo::ingest

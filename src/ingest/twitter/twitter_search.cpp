// The recent-search task of ingest-twitter.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "ingest/twitter/detail/task_store.hpp"
#include "ingest/twitter/detail/tweet_answer.hpp"
#include "ingest/twitter/twitter_config.hpp"
#include "ingest/twitter/twitter_tasks.hpp"

namespace zelvo::ingest {
namespace {

// A count of 3 is sent as 10 and 500 as 100. Any exception from the client is reported under the
// job's label and becomes none, so nothing escapes this step.
std::optional<http::Response> search(const SearchJob& job, const TwitterTaskContext& context) {
  const http::Params params = {
      {"query", job.query},
      {"max_results", std::to_string(clamp_max_results(job.max_results, kSearchMinResults))},
      {"tweet.fields", std::string(detail::kTweetFields)}};
  try {
    return context.client.get(context.api_base + "/2/tweets/search/recent",
                              detail::bearer_header(job.bearer), params);
  } catch (const std::exception& error) {
    context.skips.report("search failed",
                         fmt::format("[!] Twitter {}: {}", job.label, error.what()));
    return std::nullopt;
  }
}

}  // namespace

// The status is checked before the body, and a writer is obtained only once a `data` array is
// found, so a failed search touches no database.
bool ingest_twitter_search(const SearchJob& job, const TwitterTaskContext& context) {
  const auto response = search(job, context);
  if (!response) return false;
  if (!response->is_success()) {
    context.skips.report("search failed", fmt::format("[!] Twitter {}: HTTP {}", job.label,
                                                      response->status_text()));
    return false;
  }
  const auto answer = detail::read_answer(response->body());
  // find is called only on an object; otherwise end() stands in, and the test below short-circuits
  // on is_object first.
  const auto data = answer.is_object() ? answer.find("data") : answer.end();
  if (!answer.is_object() || data == answer.end() || !data->is_array()) {
    context.skips.report("search without data", fmt::format("[!] Twitter {}: no data", job.label));
    // An answer without tweets (no "data" at all) is how the API says none
    // matched; one that is not a JSON object was not read.
    return answer.is_object();
  }
  std::unique_ptr<db::GroupWriter> own_writer;
  // own_writer lives until the task returns, so any writer placed in it outlives the store below.
  auto* writer = detail::task_writer(job.db_path, job.label + ": ", context, own_writer);
  if (!writer) return false;
  std::vector<Tweet> tweets;
  // Elements that read_tweet rejects are dropped silently; the printed count is result.stored, not
  // the number received.
  for (const auto& element : *data) {
    if (auto tweet = detail::read_tweet(element)) tweets.push_back(std::move(*tweet));
  }
  const auto result = detail::store_tweets(
      *writer, job.label, tweets, [&] { return format_rfc3339(context.clock()); }, context, false);
  context.out.line(fmt::format("[+] Twitter {}: {} tweets stored", job.label, result.stored));
  return true;
}

}  // namespace zelvo::ingest

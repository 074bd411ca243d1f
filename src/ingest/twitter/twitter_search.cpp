// The recent-search task of ingest-twitter.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "ingest/twitter/detail/task_store.hpp"
#include "ingest/twitter/detail/tweet_answer.hpp"
#include "ingest/twitter/twitter_config.hpp"
#include "ingest/twitter/twitter_tasks.hpp"

namespace zelvo::ingest {
namespace {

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

void ingest_twitter_search(const SearchJob& job, const TwitterTaskContext& context) {
  const auto response = search(job, context);
  if (!response) return;
  if (!response->is_success()) {
    context.skips.report("search failed", fmt::format("[!] Twitter {}: HTTP {}", job.label,
                                                      response->status_text()));
    return;
  }
  auto answer = nlohmann::json::parse(response->body(), nullptr, false);
  if (answer.is_discarded()) answer = nlohmann::json::object();
  const auto data = answer.is_object() ? answer.find("data") : answer.end();
  if (!answer.is_object() || data == answer.end() || !data->is_array()) {
    context.skips.report("search without data", fmt::format("[!] Twitter {}: no data", job.label));
    return;
  }
  auto conn = detail::open_task_store(job.db_path, job.label + ": ", context);
  if (!conn) return;
  std::size_t stored = 0;
  for (const auto& element : *data) {
    const auto tweet = detail::read_tweet(element);
    if (!tweet) continue;
    detail::store_reported(*conn, job.label, *tweet, format_rfc3339(context.clock()), context,
                           stored);
  }
  context.out.line(fmt::format("[+] Twitter {}: {} tweets stored", job.label, stored));
}

}  // namespace zelvo::ingest

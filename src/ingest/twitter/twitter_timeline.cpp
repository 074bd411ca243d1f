// The user-timeline task of ingest-twitter-users.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ingest/twitter/detail/task_store.hpp"
#include "ingest/twitter/detail/tweet_answer.hpp"
#include "ingest/twitter/twitter_config.hpp"
#include "ingest/twitter/twitter_settings.hpp"
#include "ingest/twitter/twitter_tasks.hpp"

namespace zelvo::ingest {
namespace {

// Number of tries for a request that throws a transport error; the fifth such error ends the
// exchange. The waits before retries are 2, 4, 8 and 16 s (1 << attempt for attempts 1 to 4).
constexpr int kTransportAttempts = 5;
// Seconds waited on a 429 whose reset time is already reached or past.
constexpr std::uint64_t kPastResetWait = 5;
// Seconds added to the wait until the reset time, so the next request comes after the reset rather
// than on it.
constexpr std::uint64_t kAfterResetMargin = 2;
// Caps the header-less backoff at 2^6 = 64 s before TWITTER_MAX_RATE_LIMIT_WAIT is applied.
constexpr int kMaxBackoffExponent = 6;

// A failure that ends the timeline exchange, reported after the user name.
class TimelineFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// X/Twitter user names: 1 to 15 ASCII letters, digits or underscores. Only
// those go into a request path, where none of their characters needs
// percent-encoding.
bool is_user_name(std::string_view name) {
  // The check is byte by byte, so any non-ASCII byte, such as part of a UTF-8 letter, fails it.
  return !name.empty() && name.size() <= 15 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Asks the API for the numeric id of job.username. Each failure that comes back as an answer is
// reported under "user not resolved" and gives nullopt. An exception thrown by client.get is not
// caught here; run_timeline reports it.
std::optional<std::string> resolve_user_id(const TimelineJob& job,
                                           const TwitterTaskContext& context) {
  // The helper returns std::nullopt, so each failure path reports and returns in one expression.
  const auto report = [&](std::string line) {
    context.skips.report("user not resolved", line);
    return std::nullopt;
  };
  const http::Response response = context.client.get(
      context.api_base + "/2/users/by/username/" + job.username, detail::bearer_header(job.bearer));
  if (!response.is_success()) {
    return report(fmt::format("[twitter] {}: resolve id failed {} {}", job.username,
                              response.status_text(), response.text()));
  }
  const auto answer = detail::read_answer(response.body());
  if (answer.is_discarded()) {
    return report(fmt::format("[twitter] {} json: the answer is not valid JSON", job.username));
  }
  // A valid JSON answer that is not an object, or that has no "data", ends in the "no id" report
  // below.
  const auto data = answer.is_object() ? answer.find("data") : answer.end();
  auto id = (answer.is_object() && data != answer.end()) ? detail::string_member(*data, "id")
                                                         : std::nullopt;
  if (!id) return report(fmt::format("[twitter] {}: no id in response", job.username));
  // The id is later put into the timeline request path, so only an all-digit id is accepted.
  if (!detail::is_digits(*id)) {
    return report(
        fmt::format("[twitter] {}: the user id in the response is not a number", job.username));
  }
  return id;
}

// A stored id is reused only when it is all digits. A read error or a non-numeric value gives
// nullopt, and run_timeline then resolves the id over the network.
std::optional<std::string> cached_user_id(db::Connection& conn, const std::string& username) {
  try {
    auto id = load_twitter_user_id(conn, username);
    if (id && detail::is_digits(*id)) return id;
  } catch (const std::exception&) {
    // Resolved again below.
  }
  return std::nullopt;
}

// Parses x-rate-limit-reset as whole epoch seconds, with an optional leading "+". A value too
// large for uint64 fails from_chars with result_out_of_range, which gives nullopt, so the caller
// falls back to backoff.
std::optional<std::uint64_t> reset_time(const http::Response& response) {
  auto value = response.header("x-rate-limit-reset");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!detail::is_digits(text)) return std::nullopt;
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc()) return std::nullopt;
  return seconds;
}

// The wait after a rate-limited answer, never above the cap.
void wait_out_rate_limit(const http::Response& response, int attempt,
                         const TwitterTaskContext& context) {
  const std::uint64_t cap = TWITTER_MAX_RATE_LIMIT_WAIT.count();
  std::uint64_t seconds = 0;
  if (const auto reset = reset_time(response)) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(context.clock().time_since_epoch())
            .count();
    // A clock before the epoch counts as 0, so the unsigned subtraction below stays meaningful.
    const auto now_seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
    // Example with cap 900: reset 1000 and now 940 give min(60, 900) + 2 = 62 s. A reset 900 s or
    // more away gives min(902, 900) = 900 s. A reset at or before now gives 5 s.
    seconds = *reset > now_seconds
                  ? std::min(std::min(*reset - now_seconds, cap) + kAfterResetMargin, cap)
                  : kPastResetWait;
    context.skips.report("rate limited", fmt::format("[twitter] 429 — sleeping {}s", seconds));
  } else {
    // Doubling backoff by attempt number: attempt 3 waits 8 s, and attempt 6 or later waits 64 s,
    // both limited by the cap.
    seconds =
        std::min<std::uint64_t>(std::uint64_t{1} << std::min(attempt, kMaxBackoffExponent), cap);
    context.skips.report("rate limited", fmt::format("[twitter] 429 — backoff {}s", seconds));
  }
  context.pause(std::chrono::seconds(seconds));
}

// Builds the failure text for a final non-429 status, adding the response text to each message.
std::string final_status_error(const http::Response& response) {
  switch (response.status()) {
    case 401:
      return "Twitter 401 Unauthorized – token/app lacks access. " + response.text();
    case 403:
      return "Twitter 403 Forbidden – plan/permissions block endpoint. " + response.text();
    default:
      return fmt::format("Twitter HTTP {}: {}", response.status_text(), response.text());
  }
}

http::Response fetch_timeline(const TimelineJob& job, const std::string& user_id,
                              const http::Params& params, const TwitterTaskContext& context) {
  const std::string url = context.api_base + "/2/users/" + user_id + "/tweets";
  // Counts only 429 answers. `attempt` counts every try, so a transport error after three 429s
  // meets the five-try limit sooner.
  std::uint32_t rate_limited = 0;
  for (int attempt = 1;; ++attempt) {
    std::optional<http::Response> response;
    try {
      response = context.client.get(url, detail::bearer_header(job.bearer), params);
    } catch (const http::Error& error) {
      if (attempt >= kTransportAttempts) throw TimelineFailure(error.what());
      // 2, 4, 8 or 16 seconds for attempts 1 to 4.
      const int seconds = 1 << attempt;
      context.skips.report("retry",
                           fmt::format("[twitter] error: {} — retry {}s", error.what(), seconds));
      context.pause(std::chrono::seconds(seconds));
      continue;
    }
    if (response->is_success()) return std::move(*response);
    // Any other unsuccessful status ends the exchange at once, with no retry.
    if (response->status() != 429) throw TimelineFailure(final_status_error(*response));
    // Checked before the increment: after TWITTER_MAX_RATE_LIMIT_RETRIES waits, the next 429
    // throws.
    if (rate_limited == TWITTER_MAX_RATE_LIMIT_RETRIES) {
      throw TimelineFailure(fmt::format(
          "Twitter 429 Too Many Requests – still rate limited after {} waits; try again later",
          rate_limited));
    }
    ++rate_limited;
    wait_out_rate_limit(*response, attempt, context);
  }
}

// Tweet ids are decimal numbers growing with time: shorter is older.
bool older(const Tweet& a, const Tweet& b) {
  // Comparing length first orders decimal ids numerically without parsing them: "999" comes before
  // "1000", and ids of equal length compare as text.
  if (a.id.size() != b.id.size()) return a.id.size() < b.id.size();
  return a.id < b.id;
}

// Stores the tweets oldest first and stops at the first that fails, so that
// the checkpoint never passes a tweet that is not stored.
detail::TweetsStored store_timeline(db::GroupWriter& writer, const std::string& label,
                                    std::vector<Tweet> tweets, const TwitterTaskContext& context) {
  // A stable sort keeps the API's order among tweets with equal ids.
  std::stable_sort(tweets.begin(), tweets.end(), older);
  // The time is formatted once, so every tweet of this run gets the same timestamp text.
  const std::string now_text = format_rfc3339(context.clock());
  return detail::store_tweets(
      writer, label, tweets, [&] { return now_text; }, context, true);
}

// When every tweet was stored, the checkpoint is meta.newest_id. After a failure, it is last_kept,
// the last tweet stored before the failure, and only if that is all digits. With no candidate, the
// old checkpoint stays. A non-numeric newest_id is saved, but timeline_params ignores it as
// since_id.
void move_checkpoint(db::Connection& conn, const std::string& label,
                     const detail::TweetsStored& run, const std::optional<std::string>& newest) {
  const auto& checkpoint = run.failed ? run.last_kept : newest;
  if (!checkpoint || (run.failed && !detail::is_digits(*checkpoint))) return;
  try {
    save_since_id(conn, label, *checkpoint);
  } catch (const std::exception&) {
    // The next run asks again from the old checkpoint; the stored tweets are skipped then.
  }
}

// Returns false after reporting a bad name, a failed id lookup or a non-JSON answer. Transport and
// status failures throw TimelineFailure from fetch_timeline.
bool run_timeline(const TimelineJob& job, const TwitterTaskContext& context) {
  // Checked before any database or network work, because the name goes into a request path.
  if (!is_user_name(job.username)) {
    context.skips.report(
        "user not resolved",
        fmt::format("[twitter] {}: not a user name (1 to 15 letters, digits or underscores)",
                    job.username));
    return false;
  }
  auto conn = detail::open_task_store(job.db_path, "", context);
  if (!conn) return false;
  std::unique_ptr<db::GroupWriter> own_writer;
  auto* writer = detail::task_writer(job.db_path, "", context, own_writer);
  if (!writer) return false;
  // The network is asked only when no usable id is stored.
  auto user_id = cached_user_id(*conn, job.username);
  if (!user_id) {
    try {
      user_id = resolve_user_id(job, context);
    } catch (const std::exception& error) {
      context.skips.report("user not resolved",
                           fmt::format("[twitter] {}: {}", job.username, error.what()));
      return false;
    }
    if (!user_id) return false;
    // A failed save does not stop the run.
    try {
      save_twitter_user_id(*conn, job.username, *user_id);
    } catch (const std::exception&) {
      // Resolved again next run.
    }
  }
  const std::string label = timeline_label(job.username);
  std::optional<std::string> since_id;
  // A failed read leaves since_id empty, so the request is sent without since_id.
  try {
    since_id = load_since_id(*conn, label);
  } catch (const std::exception&) {
  }
  const http::Response response =
      fetch_timeline(job, *user_id, timeline_params(job, since_id), context);
  const auto answer = detail::read_answer(response.body());
  if (answer.is_discarded()) {
    context.skips.report("timeline failed", fmt::format("[twitter] {} json: the answer is not "
                                                        "valid JSON",
                                                        job.username));
    return false;
  }
  std::vector<Tweet> tweets;
  std::optional<std::string> newest;
  // A non-object answer, or one with no "data" array, stores nothing and still counts as success.
  // Elements that read_tweet rejects are dropped without a report.
  if (answer.is_object()) {
    if (const auto data = answer.find("data"); data != answer.end() && data->is_array()) {
      for (const auto& element : *data) {
        if (auto tweet = detail::read_tweet(element)) tweets.push_back(std::move(*tweet));
      }
    }
    if (const auto meta = answer.find("meta"); meta != answer.end()) {
      newest = detail::string_member(*meta, "newest_id");
    }
  }
  // The tweets are stored before the checkpoint moves, so the checkpoint never gets ahead of what
  // was written.
  const detail::TweetsStored run = store_timeline(*writer, label, std::move(tweets), context);
  move_checkpoint(*conn, label, run, newest);
  context.out.line(fmt::format("[+] Twitter @{}: {} tweets stored", job.username, run.stored));
  return true;
}

}  // namespace

// Also the key under which the since_id checkpoint is saved and loaded.
std::string timeline_label(const std::string& username) { return "twitter:@" + username; }

http::Params timeline_params(const TimelineJob& job, const std::optional<std::string>& since_id) {
  http::Params params = {
      {"max_results", std::to_string(clamp_max_results(job.max_results, kTimelineMinResults))},
      {"tweet.fields", std::string(detail::kTweetFields)}};
  std::string exclude;
  if (job.exclude_retweets) exclude = "retweets";
  // Both flags give "retweets,replies", replies alone gives "replies", and neither adds no exclude
  // parameter.
  if (job.exclude_replies) exclude += exclude.empty() ? "replies" : ",replies";
  if (!exclude.empty()) params.emplace_back("exclude", exclude);
  // A non-numeric checkpoint is left out, so the request asks without since_id.
  if (since_id && detail::is_digits(*since_id)) params.emplace_back("since_id", *since_id);
  return params;
}

// Every exception from run_timeline is reported with the user name, and the function then returns
// false. TimelineFailure is caught first, though both branches report the same text.
bool ingest_twitter_users(const TimelineJob& job, const TwitterTaskContext& context) {
  try {
    return run_timeline(job, context);
  } catch (const TimelineFailure& failure) {
    context.skips.report("timeline failed",
                         fmt::format("[twitter] {}: {}", job.username, failure.what()));
  } catch (const std::exception& error) {
    context.skips.report("timeline failed",
                         fmt::format("[twitter] {}: {}", job.username, error.what()));
  }
  return false;
}

}  // namespace zelvo::ingest

#pragma once
// The X/Twitter tasks: one recent search per (label, query) of
// ingest-twitter, one user timeline per user name of ingest-twitter-users.
// A task reports everything as lines (results on `out`, failures through
// `skips` on standard error), never throws and never prints the bearer token.

#include <cstdint>
#include <optional>
#include <string>

#include "common/core/line_writer.hpp"
#include "common/core/pause.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/db/group_writer.hpp"
#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::ingest {

// What every task of one command shares.
struct TwitterTaskContext {
  const http::Client& client;
  std::string api_base{};  // TWITTER_API_BASE in force
  std::string web_root{};  // TWITTER_WEB_ROOT in force
  LineWriter& out;
  const SkipReporter& skips;
  Pause pause = pause_for_real;
  UtcTime (*clock)() = utc_now;
  // The command's one writer of tweets. Null: each task has its own.
  db::GroupWriter* writer = nullptr;
};

struct SearchJob {
  std::string label{};  // "twitter:#tag" or "twitter:@account", also the items' source
  std::string query{};
  std::string bearer{};
  std::string db_path{};
  std::uint64_t max_results = 0;  // sent clamped to 10..100
};

struct TimelineJob {
  std::string db_path{};
  std::string username{};  // as listed
  std::string bearer{};
  std::uint64_t max_results = 0;  // sent clamped to 5..100
  bool exclude_retweets = true;
  bool exclude_replies = true;
};

// One GET of the recent search; the tweets of the first page stored with
// store_tweet; "[+] Twitter <label>: <n> tweets stored" with n the tweets
// actually inserted. The database is opened only when the answer has a
// `data` array. True when the search was answered (a JSON object without
// `data` means no tweet matched); false after a reported failure.
bool ingest_twitter_search(const SearchJob& job, const TwitterTaskContext& context);

// The user id (cached in twitter_users, else resolved and cached), one
// timeline request newer than the label's checkpoint (transport failures
// retried 4 times; rate limits waited out up to the reset time, at most
// TWITTER_MAX_RATE_LIMIT_WAIT each and TWITTER_MAX_RATE_LIMIT_RETRIES
// times), the tweets stored oldest first up to the first that fails, the
// checkpoint moved over the tweets that are stored, then
// "[+] Twitter @<user>: <n> tweets stored". User names that are not 1 to 15
// letters, digits or underscores, and user ids that are not all digits, are
// never put into a request path. True when the timeline was read and its
// line printed; false after a reported failure.
bool ingest_twitter_users(const TimelineJob& job, const TwitterTaskContext& context);

// "twitter:@" + the user name: a timeline's checkpoint label and source.
std::string timeline_label(const std::string& username);

// The query parameters of the timeline request.
http::Params timeline_params(const TimelineJob& job, const std::optional<std::string>& since_id);

}  // namespace zelvo::ingest

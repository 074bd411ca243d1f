#pragma once
// The database side of one X/Twitter task: its own connection for the
// user-id cache and checkpoints, and its tweets stored through the command's
// one writer (or one of the task's own) with their failures reported.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/group_writer.hpp"
#include "ingest/twitter/twitter_store.hpp"
#include "ingest/twitter/twitter_tasks.hpp"

namespace zelvo::ingest::detail {

// Opens the task's connection and runs the schema batch (whose failure is
// ignored: the tables may be there all the same). An open failure is
// reported as "[twitter] <who>db open err: <error>" and gives none.
std::optional<db::Connection> open_task_store(const std::string& db_path, std::string_view who,
                                              const TwitterTaskContext& context);

// The writer of the command's tasks on `db_path`: its connection gets the
// schema batch once (a failure of the batch shows up in the writes).
std::unique_ptr<db::GroupWriter> open_tweet_writer(const std::string& db_path);

// The writer a task stores through: the command's (context.writer), else
// one of its own kept in `own`, connected. An open failure is reported as
// "[twitter] <who>db open err: <error>" and gives null.
db::GroupWriter* task_writer(const std::string& db_path, std::string_view who,
                             const TwitterTaskContext& context,
                             std::unique_ptr<db::GroupWriter>& own);

struct TweetsStored {
  std::size_t stored = 0;  // rows added
  bool failed = false;
  // The newest tweet stored, now or before, ahead of any failure.
  std::optional<std::string> last_kept{};
};

// store_tweet for every tweet, in order, through `writer`, its indicators
// found here first; `now_text` is asked once per tweet. A failure is
// reported as "[twitter] <label>: tweet <id> not stored: <error>"; with
// `stop_at_failure` the tweets after it are not stored. Returns once every
// tweet is settled.
TweetsStored store_tweets(db::GroupWriter& writer, std::string_view label,
                          const std::vector<Tweet>& tweets,
                          const std::function<std::string()>& now_text,
                          const TwitterTaskContext& context, bool stop_at_failure);

}  // namespace zelvo::ingest::detail

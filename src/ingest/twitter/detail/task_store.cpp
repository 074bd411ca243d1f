#include "ingest/twitter/detail/task_store.hpp"

#include <fmt/format.h>

#include "common/db/schema.hpp"

namespace zelvo::ingest::detail {

std::optional<db::Connection> open_task_store(const std::string& db_path, std::string_view who,
                                              const TwitterTaskContext& context) {
  try {
    auto conn = db::Connection::open(db_path);
    try {
      db::ensure_schema(conn);
    } catch (const std::exception&) {
      // The tables may be there all the same; a store that fails is reported per tweet.
    }
    return conn;
  } catch (const std::exception& error) {
    context.skips.report("database open failed",
                         fmt::format("[twitter] {}db open err: {}", who, error.what()));
    return std::nullopt;
  }
}

bool store_reported(db::Connection& conn, std::string_view label, const Tweet& tweet,
                    std::string_view now_text, const TwitterTaskContext& context,
                    std::size_t& stored) {
  try {
    if (store_tweet(conn, label, tweet, now_text, context.web_root) == TweetOutcome::stored) {
      ++stored;
    }
    return true;
  } catch (const std::exception& error) {
    context.skips.report("tweet not stored", fmt::format("[twitter] {}: tweet {} not stored: {}",
                                                         label, tweet.id, error.what()));
    return false;
  }
}

}  // namespace zelvo::ingest::detail

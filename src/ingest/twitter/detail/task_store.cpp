/*
 * Opens a task's own database connection or a tweet writer, reporting open failures as skips, and
 * stores tweets through a GroupWriter. store_tweets submits one write per tweet. Each write runs
 * on the writer's thread inside a savepoint, and its done callback settles the outcome into
 * TweetsStored. Under stop_at_failure, a stop flag set on the writer thread drops the later writes
 * once a tweet fails. Tweets never handed over, because the writer itself stopped, are reported
 * after batch.wait().
 */
#include "ingest/twitter/detail/task_store.hpp"

#include <fmt/format.h>

#include "common/db/schema.hpp"
#include "common/db/write_retry.hpp"

namespace zelvo::ingest::detail {

std::optional<db::Connection> open_task_store(const std::string& db_path, std::string_view who,
                                              const TwitterTaskContext& context) {
  try {
    return db::open_with_schema(db_path);
  } catch (const std::exception& error) {
    context.skips.report("database open failed",
                         fmt::format("[twitter] {}db open err: {}", who, error.what()));
    return std::nullopt;
  }
}

std::unique_ptr<db::GroupWriter> open_tweet_writer(const std::string& db_path) {
  // db_path is captured by value, so the writer can open its connection after the caller's string
  // is gone.
  return std::make_unique<db::GroupWriter>([db_path] { return db::open_with_schema(db_path); });
}

db::GroupWriter* task_writer(const std::string& db_path, std::string_view who,
                             const TwitterTaskContext& context,
                             std::unique_ptr<db::GroupWriter>& own) {
  // own is replaced only when there is no command writer; otherwise it is left as it was and the
  // command's writer is used.
  if (!context.writer) own = open_tweet_writer(db_path);
  db::GroupWriter* writer = context.writer ? context.writer : own.get();
  // A connect failure is caught here, so the task reports it and gets null instead of an
  // exception.
  try {
    writer->connect();
    return writer;
  } catch (const std::exception& error) {
    context.skips.report("database open failed",
                         fmt::format("[twitter] {}db open err: {}", who, error.what()));
    return nullptr;
  }
}

namespace {

// One tweet on its way to the writer and back.
struct TweetWork {
  Tweet tweet;
  std::vector<extract::FoundIoc> iocs;
  std::string now_text;
  std::optional<TweetOutcome> outcome{};
  std::optional<std::string> failure{};
  bool dropped = false;  // an earlier tweet failed and the rest are not stored
};

// Turns a failure carried by the writer into text; an exception not derived from std::exception
// becomes "unknown error".
std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

TweetsStored store_tweets(db::GroupWriter& writer, std::string_view label,
                          const std::vector<Tweet>& tweets,
                          const std::function<std::string()>& now_text,
                          const TwitterTaskContext& context, bool stop_at_failure) {
  TweetsStored result;
  bool stopped = false;  // touched on the writer's thread only
  const std::string label_text(label);
  db::WriterBatch batch(writer);
  // With stop_at_failure only the first failure is reported and later ones stay silent; without it
  // every failure is reported.
  const auto report_failure = [&](const std::string& id, const std::string& failure) {
    if (result.failed && stop_at_failure) return;
    context.skips.report("tweet not stored", fmt::format("[twitter] {}: tweet {} not stored: {}",
                                                         label_text, id, failure));
    result.failed = true;
  };
  const auto settle = [&](TweetWork& work) {
    // Under stop_at_failure, once a failure is recorded, later tweets neither count nor move
    // last_kept.
    if (work.dropped || (result.failed && stop_at_failure)) return;
    if (work.failure) return report_failure(work.tweet.id, *work.failure);
    // Only a stored outcome is counted; any other outcome without a failure still moves last_kept.
    if (work.outcome == TweetOutcome::stored) ++result.stored;
    // Example: done runs for A, B and C with B failing and stop off. A sets last_kept, B fails,
    // and C is counted, but last_kept stays A.
    if (!result.failed) result.last_kept = work.tweet.id;
  };
  std::size_t handed = 0;
  std::optional<std::string> writer_failure;
  try {
    for (const Tweet& tweet : tweets) {
      // shared_ptr is used because both the write and the done callbacks hold the work, and they
      // may run after this iteration ends.
      auto work = std::make_shared<TweetWork>(
          TweetWork{tweet, extract::find_storable_iocs(tweet.text), now_text()});
      // Counted before submit, so the catch can take back the tweet whose submit threw.
      ++handed;
      batch.submit({.write =
                        [&, work](db::CachedConnection& conn) {
                          // After a failure under stop_at_failure, later writes are skipped rather
                          // than run; dropped then makes done ignore them.
                          if (stopped) {
                            work->dropped = true;
                            return;
                          }
                          try {
                            // The savepoint undoes this tweet's partial writes when store_tweet
                            // throws, leaving earlier tweets of the group in place.
                            db::Savepoint savepoint(conn.connection(), "tweet");
                            work->outcome = store_tweet(conn, label_text, work->tweet, work->iocs,
                                                        work->now_text, context.web_root);
                            savepoint.release();
                          } catch (const db::Error& error) {
                            // Failures of the database itself, or of an ended group, go back to
                            // the writer; any other error fails only this tweet.
                            if (db::is_database_failure(error) || db::group_ended(conn)) throw;
                            work->failure = error.what();
                            stopped = stop_at_failure;
                          }
                        },
                    .done =
                        [&, work](std::exception_ptr error) {
                          // An error delivered by the writer becomes this tweet's failure, even
                          // after a successful write.
                          if (error) work->failure = message_of(error);
                          settle(*work);
                        },
                    .bytes = tweet.text.size()});
    }
  } catch (const std::exception& error) {
    // The writer stopped: the tweets handed over before hear why from it,
    // the one that met it and those after it here.
    --handed;
    writer_failure = error.what();
  }
  // Returns once done has run for every accepted tweet, so result is final from here on.
  batch.wait();
  // Example: submit throws on the 3rd of 5 tweets. handed ends at 2, so tweets 3 to 5 are each
  // reported with the writer's error.
  for (std::size_t index = handed; writer_failure && index < tweets.size(); ++index) {
    report_failure(tweets[index].id, *writer_failure);
  }
  return result;
}

}  // namespace zelvo::ingest::detail

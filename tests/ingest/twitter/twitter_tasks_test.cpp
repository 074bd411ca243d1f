// The X/Twitter store and the timeline task against a local API stand-in,
// with recorded waits and a fixed clock.
#include "ingest/twitter/twitter_tasks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/db/schema.hpp"
#include "ingest/twitter/twitter_store.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

using Strings = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A fixed clock in whole seconds; reset headers are built from kNow so every expected wait comes
// out exact.
constexpr std::int64_t kNow = 1'700'000'000;
UtcTime fixed_clock() { return UtcTime(std::chrono::seconds(kNow)); }

// One tweet stored alone, as the writer stores it: its indicators found
// beforehand, the store inside a write transaction of its own.
TweetOutcome store_tweet_alone(db::CachedConnection& conn, std::string_view label,
                               const Tweet& tweet, std::string_view now_text,
                               std::string_view web_root) {
  // store_tweet runs inside the transaction, and commit is reached only after it returns, so a
  // throw skips the commit.
  db::Transaction transaction(conn.connection());
  const TweetOutcome outcome =
      store_tweet(conn, label, tweet, extract::find_storable_iocs(tweet.text), now_text, web_root);
  transaction.commit();
  return outcome;
}

// Both tables upsert on the exact key. The second alice save replaces 12345 with 678, while Alice,
// differing only in case, is a row of its own, so there are two rows. Checkpoints behave the same
// way: 200 replaces 100, and a row whose since_id is NULL loads as nullopt, just like a missing
// label.
TEST(TwitterStore, CacheAndCheckpointsAreUpsertsPerExactKey) {
  auto conn = db::Connection::open(":memory:");
  db::ensure_schema(conn);
  EXPECT_EQ(load_twitter_user_id(conn, "alice"), std::nullopt);
  save_twitter_user_id(conn, "alice", "12345");
  save_twitter_user_id(conn, "alice", "678");
  save_twitter_user_id(conn, "Alice", "9");
  EXPECT_EQ(load_twitter_user_id(conn, "alice"), "678");
  EXPECT_EQ(load_twitter_user_id(conn, "Alice"), "9");
  EXPECT_EQ(testing::query_int(conn, "SELECT count(*) FROM twitter_users"), 2);

  // Raw SQL is used here to put a NULL since_id into the table.
  conn.exec("INSERT INTO twitter_checkpoints(label, since_id) VALUES ('twitter:@nul', NULL)");
  EXPECT_EQ(load_since_id(conn, "twitter:@nul"), std::nullopt);
  EXPECT_EQ(load_since_id(conn, "twitter:@alice"), std::nullopt);
  save_since_id(conn, "twitter:@alice", "100");
  save_since_id(conn, "twitter:@alice", "200");
  EXPECT_EQ(load_since_id(conn, "twitter:@alice"), "200");
  EXPECT_EQ(testing::query_int(conn, "SELECT count(*) FROM twitter_checkpoints"), 2);
}

TEST(TwitterStore, TweetRowTitleAndMissingTimeAsNull) {
  db::CachedConnection writer(db::Connection::open(":memory:"));
  auto& conn = writer.connection();
  db::ensure_schema(conn);
  // created_at is empty and the text spans two lines.
  const Tweet tweet{
      .id = "5", .text = "C2 at 45.33.32.156\r\nsecond line", .created_at = {}, .author_id = "9"};
  EXPECT_EQ(
      store_tweet_alone(writer, "twitter:#x", tweet, "2024-01-01T00:00:00+00:00", "https://w.test"),
      TweetOutcome::stored);
  // The same tweet stored again a day later is already_stored, and the first row stays as it was,
  // first_seen_at included.
  EXPECT_EQ(
      store_tweet_alone(writer, "twitter:#x", tweet, "2024-01-02T00:00:00+00:00", "https://w.test"),
      TweetOutcome::already_stored);
  // In the expected row, item_url is web_root plus /i/web/status/ plus the id and the title is the
  // text's first line. author is the author_id, published_at is NULL for the empty created_at,
  // content is NULL, country is empty and confidence is Medium.
  EXPECT_EQ(testing::query_texts(
                conn,
                "SELECT source || '|' || source_url || '|' || item_url || '|' || title || '|' || "
                "author || '|' || IFNULL(published_at, 'NULL') || '|' || first_seen_at || '|' || "
                "is_junk || '|' || country || '|' || confidence || '|' || IFNULL(content, 'NULL') "
                "FROM items"),
            Strings{"twitter:#x|https://w.test|https://w.test/i/web/status/5|C2 at 45.33.32.156|9|"
                    "NULL|2024-01-01T00:00:00+00:00|0||Medium|NULL"});
  // Only the address found in the text becomes an indicator, and it appears once despite two
  // stores.
  EXPECT_EQ(testing::query_texts(conn, "SELECT type || ':' || value FROM iocs"),
            Strings{"ip:45.33.32.156"});
  // tweet_title ends at the first newline only; a lone carriage return stays in the title.
  EXPECT_EQ(tweet_title("one line"), "one line");
  EXPECT_EQ(tweet_title("a\rb\nc"), "a\rb");
}

// Another process storing the same tweet at once: the store waits for its
// write lock, then finds the row it wrote, and counts the tweet as already
// stored instead of failing on the unique item URL.
TEST(TwitterStore, ATweetStoredMeanwhileByAnotherConnectionIsAlreadyStored) {
  // A file on disk, because two connections must share one database; each ':memory:' connection
  // would get its own.
  testing::TempFolder folder;
  const auto path = folder / "zelvo.db";
  auto first = db::Connection::open(path);
  db::ensure_schema(first);
  db::CachedConnection second(db::Connection::open(path));
  const Tweet tweet{
      .id = "7", .text = "seen twice 45.33.32.156", .created_at = {}, .author_id = ""};

  // BEGIN IMMEDIATE takes the write lock, and the row with the tweet's item URL is inserted but
  // not yet committed, so the second connection's write must wait for it.
  first.exec("BEGIN IMMEDIATE");
  first.exec(
      "INSERT INTO items(source, source_url, item_url, title) "
      "VALUES ('twitter:#a', 'https://w.test', 'https://w.test/i/web/status/7', 'seen')");
  // The second store waits for the write lock; the commit lands while it
  // waits (or, on a slow machine, before it begins: either way the tweet is
  // already stored).
  std::future<TweetOutcome> outcome = std::async(std::launch::async, [&] {
    return store_tweet_alone(second, "twitter:#b", tweet, "2024-01-01T00:00:01+00:00",
                             "https://w.test");
  });
  // 200 ms gives the async store time to reach the lock before the commit.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  first.exec("COMMIT");
  // Only the first connection's row, with source twitter:#a, exists and no indicator was added, so
  // the second store wrote nothing at all.
  EXPECT_EQ(outcome.get(), TweetOutcome::already_stored);
  EXPECT_EQ(testing::query_texts(first, "SELECT source FROM items"), Strings{"twitter:#a"});
  EXPECT_EQ(testing::query_int(first, "SELECT count(*) FROM iocs"), 0);
}

// A timeline task against the local server, its waits recorded.
class TimelineTask : public ::testing::Test {
 protected:
  // Caches alice's id as 42, so runs for alice skip the username lookup and go straight to
  // /2/users/42/tweets.
  TimelineTask() {
    auto conn = db::Connection::open(db_path());
    db::ensure_schema(conn);
    conn.exec("INSERT INTO twitter_users(username, user_id) VALUES ('alice', '42')");
  }

  // Each run and each column query opens its own connection to this file.
  std::string db_path() const { return (folder.path() / "ti.db").string(); }

  // Waits are recorded, truncated to whole seconds under the mutex, instead of being slept; the
  // clock always returns kNow.
  void run(const std::string& user = "alice") {
    const TwitterTaskContext context{
        .client = client,
        .api_base = server.url(""),
        .web_root = "https://w.test",
        .out = out_writer,
        .skips = skips,
        .pause =
            [this](std::chrono::milliseconds wait) {
              const std::lock_guard lock(mutex);
              waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
            },
        .clock = fixed_clock};
    // The bearer is a known string so tests can check that it never reaches the output.
    ingest_twitter_users(
        {.db_path = db_path(), .username = user, .bearer = "secret-token", .max_results = 5},
        context);
  }

  // Splits everything the skip reporter wrote into lines.
  Strings err_lines() const {
    Strings lines;
    std::istringstream in(err.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> column(std::string_view sql) {
    auto conn = db::Connection::open(db_path());
    return testing::query_texts(conn, sql);
  }

  // Member order matters: out and err are declared before out_writer and skips, which are built on
  // them.
  testing::TempFolder folder;
  test::HttpServer server;
  http::Client client{{.user_agent = "test", .timeout = std::chrono::seconds(10)}};
  std::ostringstream out;
  std::ostringstream err;
  LineWriter out_writer{out};
  SkipReporter skips{err};
  std::mutex mutex;
  std::vector<std::int64_t> waits;
};

// A reset an hour ahead would mean 3600 s, but each wait is capped at 900. After five waits, the
// sixth 429 ends the task: six requests, five wait lines and one final error line, nothing on out,
// and the token never printed.
TEST_F(TimelineTask, RateLimitWaitsAreCappedAndLimited) {
  const std::string far_reset = std::to_string(kNow + 3600);
  server.answer("/2/users/42/tweets",
                {.status = 429, .headers = {{"x-rate-limit-reset", far_reset}}});
  run();
  EXPECT_EQ(waits, (std::vector<std::int64_t>{900, 900, 900, 900, 900}));
  EXPECT_EQ(server.requests_to("/2/users/42/tweets").size(), 6u);
  const auto lines = err_lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "[twitter] 429 — sleeping 900s");
  EXPECT_EQ(lines[5],
            "[twitter] alice: Twitter 429 Too Many Requests – still rate limited after 5 waits; "
            "try again later");
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(err.str(), ::testing::Not(HasSubstr("secret-token")));
}

// A reset 60 s ahead gives a 62 s wait. A reset equal to now, the unreadable 'soon' and a missing
// header give 5, 8 and 16 s on the second to fourth attempts. The fifth answer is empty, so zero
// tweets are stored and no checkpoint row is written.
TEST_F(TimelineTask, RateLimitWaitFollowsTheResetOrBacksOff) {
  server.answer_sequence(
      "/2/users/42/tweets",
      {{.status = 429, .headers = {{"x-rate-limit-reset", std::to_string(kNow + 60)}}},
       {.status = 429, .headers = {{"x-rate-limit-reset", std::to_string(kNow)}}},
       {.status = 429, .headers = {{"x-rate-limit-reset", "soon"}}},
       {.status = 429},
       {.body = R"({"meta": {"result_count": 0}})"}});
  run();
  EXPECT_EQ(waits, (std::vector<std::int64_t>{62, 5, 8, 16}));
  EXPECT_EQ(out.str(), "[+] Twitter @alice: 0 tweets stored\n");
  EXPECT_EQ(column("SELECT count(*) FROM twitter_checkpoints"), Strings{"0"});
}

// The closed port refuses every connection. Waits double from 2 to 16 s, and then the fifth
// failure ends the task: four retry lines and one final line under the user name.
TEST_F(TimelineTask, TransportFailuresAreRetriedFourTimes) {
  const TwitterTaskContext context{
      .client = client,
      .api_base = "http://127.0.0.1:" + std::to_string(test::closed_port()),
      .web_root = "https://w.test",
      .out = out_writer,
      .skips = skips,
      .pause = [this](std::chrono::milliseconds wait) { waits.push_back(wait.count() / 1000); },
      .clock = fixed_clock};
  ingest_twitter_users({.db_path = db_path(), .username = "alice", .bearer = "t"}, context);
  EXPECT_EQ(waits, (std::vector<std::int64_t>{2, 4, 8, 16}));
  const auto lines = err_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("[twitter] error: "));
  EXPECT_THAT(lines[0], ::testing::EndsWith(" — retry 2s"));
  EXPECT_THAT(lines[4], ::testing::StartsWith("[twitter] alice: "));
}

// The trigger makes the item insert for tweet 300 fail.
TEST_F(TimelineTask, CheckpointStopsBeforeTheFirstTweetNotStored) {
  {
    auto conn = db::Connection::open(db_path());
    conn.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.item_url LIKE '%/300' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }
  // The ids arrive out of order. Titles a and b belong to 99 and 200, so tweets are stored in
  // numeric order, 99 before 200, although '99' sorts after '300' as text. 300 fails, 400 after it
  // is not stored either, and the checkpoint stays at 200 rather than newest_id 400, so 300 and
  // 400 remain newer than the checkpoint.
  server.answer("/2/users/42/tweets",
                {.body = R"({"data": [{"id": "400", "text": "d"}, {"id": "300", "text": "c"},
                                      {"id": "99", "text": "a"}, {"id": "200", "text": "b"}],
                            "meta": {"newest_id": "400"}})"});
  run();
  EXPECT_EQ(out.str(), "[+] Twitter @alice: 2 tweets stored\n");
  EXPECT_THAT(err_lines(),
              ElementsAre("[twitter] twitter:@alice: tweet 300 not stored: refused by test"));
  EXPECT_EQ(column("SELECT since_id FROM twitter_checkpoints"), Strings{"200"});
  EXPECT_EQ(column("SELECT title FROM items ORDER BY id"), (Strings{"a", "b"}));
}

TEST_F(TimelineTask, AnAnswerNestedTooDeepIsNotRead) {
  // carol is not cached, so her username lookup receives 100,000 nested brackets; the expected
  // result is one error line saying the answer is not valid JSON.
  server.answer("/2/users/by/username/carol", {.body = std::string(100'000, '[')});
  run("carol");
  EXPECT_THAT(err_lines(), ElementsAre("[twitter] carol json: the answer is not valid JSON"));
}

// The names with a slash and with a leading @ are refused before any request. bob's cached id
// '1/../x' is not used in a path either: the one request the server sees is a username lookup, and
// the id '7?x=1' it returns is refused as not a number.
TEST_F(TimelineTask, UnsafeUserNamesAndIdsNeverReachThePath) {
  run("../2/tweets");
  run("@alice");
  {
    auto conn = db::Connection::open(db_path());
    conn.exec("INSERT INTO twitter_users(username, user_id) VALUES ('bob', '1/../x')");
  }
  server.answer("/2/users/by/username/bob", {.body = R"({"data": {"id": "7?x=1"}})"});
  run("bob");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(err_lines(),
              ElementsAre("[twitter] ../2/tweets: not a user name (1 to 15 letters, digits or "
                          "underscores)",
                          "[twitter] @alice: not a user name (1 to 15 letters, digits or "
                          "underscores)",
                          "[twitter] bob: the user id in the response is not a number"));
}

}  // namespace
}  // namespace zelvo::ingest

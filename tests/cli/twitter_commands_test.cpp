// ingest-twitter and ingest-twitter-users run through the built zelvo-ti
// against a local stand-in of the X/Twitter API.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "collector_test.hpp"

namespace zelvo {
namespace {

using Strings = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Put in the environment as TWITTER_BEARER, so requests must carry it as "Bearer env-token-123";
// later tests check that it never shows in stderr.
constexpr const char* kToken = "env-token-123";
constexpr const char* kWebRoot = "https://x.test";

// Points the subcommand at the local server, so every API request it makes lands on `server` and
// can be inspected afterwards with requests_to.
class TwitterCommand : public test::CollectorTest {
 protected:
  explicit TwitterCommand(std::string subcommand) : CollectorTest(std::move(subcommand)) {
    box.use_test_variant();
    // The program appends API paths such as /2/tweets/search/recent or /2/users/42/tweets to this
    // base.
    box.set_env("ZELVO_TEST_TWITTER_API_BASE", server.url(""));
    box.set_env("ZELVO_TEST_TWITTER_WEB_ROOT", kWebRoot);
    // Each test starts with a token in the environment; a test that wants none must unset it, as
    // the bearer test does.
    box.set_env("TWITTER_BEARER", kToken);
  }
};

class IngestTwitter : public TwitterCommand {
 protected:
  IngestTwitter() : TwitterCommand("ingest-twitter") {}
};

class IngestTwitterUsers : public TwitterCommand {
 protected:
  IngestTwitterUsers() : TwitterCommand("ingest-twitter-users") {}
};

// Five entries for the storage rules: 1002 has no text, 1003 has a numeric id, and 1001 comes
// twice. Only the first 1001 and 1004 end up in items, so the count is 2. The first text's second
// line is left out of its title, and a tweet without created_at gets a NULL published_at.
constexpr const char* kSearchAnswer = R"({
  "data": [
    {"id": "1001", "text": "no time here, beacon 45.33.32.156\nline two", "author_id": "77"},
    {"id": "1002"},
    {"id": 1003, "text": "numeric id"},
    {"id": "1001", "text": "the same tweet again"},
    {"id": "1004", "text": "good one", "created_at": "2024-05-01T10:00:00.000Z", "author_id": "78"}
  ],
  "meta": {"result_count": 5}
})";

TEST_F(IngestTwitter, StoresNewTweetsOnceAndCountsWhatWasInserted) {
  // max_results 1000 in the file still goes out as max_results=100 in the query, as the expected
  // query below shows.
  box.write_file("twitter.yaml", "hashtags: [ransomware]\naccounts: [acme]\nmax_results: 1000\n");
  // Both the hashtag and the account search get this same answer. The second search finds
  // everything already stored and reports 0, so the number printed counts inserts, not tweets
  // received.
  server.answer("/2/tweets/search/recent", {.body = kSearchAnswer});

  // With one worker the two searches run in file order, which the indexing of requests[0] and
  // requests[1] relies on.
  const auto first = ingest({"--concurrency", "1"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "[+] Twitter twitter:#ransomware: 2 tweets stored\n"
            "[+] Twitter twitter:@acme: 0 tweets stored\n");
  EXPECT_EQ(first.err, "");
  const auto requests = server.requests_to("/2/tweets/search/recent");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(requests[0].header("User-Agent"), "ZelVO-TI/0.2 (TwitterIngest)");
  // The search text "#ransomware lang:en" is sent percent-encoded: # as %23, space as %20, colon
  // as %3A.
  EXPECT_EQ(requests[0].query,
            "query=%23ransomware%20lang%3Aen&max_results=100&tweet.fields=created_at%2C"
            "author_id%2Clang");
  // params holds the decoded query, so the account search can be compared as plain text.
  const auto params = requests[1].params;
  EXPECT_EQ(params.find("query")->second, "from:acme lang:en");

  EXPECT_EQ(column("SELECT source || '|' || source_url || '|' || item_url || '|' || title || "
                   "'|' || author || '|' || IFNULL(published_at, 'NULL') || '|' || confidence "
                   "FROM items ORDER BY id"),
            (Strings{"twitter:#ransomware|https://x.test|https://x.test/i/web/status/1001|"
                     "no time here, beacon 45.33.32.156|77|NULL|Medium",
                     "twitter:#ransomware|https://x.test|https://x.test/i/web/status/1004|"
                     "good one|78|2024-05-01T10:00:00.000Z|Medium"}));
  // Only tweet 1001's text holds an indicator, so exactly one IP is extracted.
  EXPECT_EQ(column("SELECT type || ':' || value FROM iocs"), Strings{"ip:45.33.32.156"});

  // Again: nothing new.
  const auto second = ingest({});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("[+] Twitter twitter:#ransomware: 0 tweets stored\n"));
  // The repeated run fetched the same answer yet added no rows.
  EXPECT_EQ(count("items"), 2);
}

TEST_F(IngestTwitter, FailedSearchesAreReportedAndCountedAndTheRunSucceeds) {
  box.write_file("twitter.yaml", "hashtags: [empty, denied, broken]\n");
  // An answer keyed on the full path and query serves only that one search; here #empty gets a
  // body with no data array.
  server.answer(
      "/2/tweets/search/recent?query=%23empty%20lang%3Aen&max_results=50&tweet.fields="
      "created_at%2Cauthor_id%2Clang",
      {.body = R"({"meta": {"result_count": 0}})"});
  server.answer(
      "/2/tweets/search/recent?query=%23denied%20lang%3Aen&max_results=50&tweet.fields="
      "created_at%2Cauthor_id%2Clang",
      {.status = 401, .body = "{\"title\": \"Unauthorized\"}"});
  // The bare-path answer serves the search left over, #broken, with a body that does not parse.
  server.answer("/2/tweets/search/recent", {.body = "not json"});
  // --max-results 50 overrides the default, which is why the two keyed queries carry
  // max_results=50.
  const auto run = ingest({"--concurrency", "1", "--max-results", "50"});
  ASSERT_EQ(run.status, 0) << run.err;
  // An answer without tweets is a search answered; the other two failed.
  EXPECT_EQ(run.out, "[twitter] 2 of 3 searches failed\n");
  EXPECT_THAT(run.err_lines(), ElementsAre("[!] Twitter twitter:#empty: no data",
                                           "[!] Twitter twitter:#denied: HTTP 401 Unauthorized",
                                           "[!] Twitter twitter:#broken: no data"));
}

// Like a feed run that could read no feed, a run where every search failed
// fails with the count.
TEST_F(IngestTwitter, EverySearchFailedEndsTheRunWithItsCount) {
  box.write_file("twitter.yaml", "hashtags: [denied]\naccounts: [acme]\n");
  server.answer("/2/tweets/search/recent", {.status = 503, .body = "down"});
  const auto run = ingest({"--concurrency", "1"});
  // When no search at all succeeds, the run exits with 1 and prints nothing on stdout.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err_lines(),
              ElementsAre("[!] Twitter twitter:#denied: HTTP 503 Service Unavailable",
                          "[!] Twitter twitter:@acme: HTTP 503 Service Unavailable",
                          "Error: no X/Twitter search could be read: 2 of 2 failed"));
}

TEST_F(IngestTwitter, BearerChecksComeFirstAndTheTokenIsNeverShown) {
  box.write_file("twitter.yaml", "hashtags: []\n");
  box.unset_env("TWITTER_BEARER");
  const auto missing = ingest({});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: Twitter Bearer token not provided\n");

  const auto option = ingest({"--bearer", "cli-secret-456"});
  // An empty hashtag list with a token given exits with 0.
  EXPECT_EQ(option.status, 0) << option.err;
  EXPECT_THAT(option.err, HasSubstr("[twitter] warning: the bearer token was given on the "
                                    "command line; the environment variable TWITTER_BEARER is "
                                    "the safer place for it"));
  // The token given on the command line is never echoed, in either stream.
  EXPECT_THAT(option.err + option.out, Not(HasSubstr("cli-secret-456")));

  const auto no_file = ingest({"--twitter", "missing.yaml"});
  EXPECT_EQ(no_file.status, 1);
  // Here neither the variable nor --bearer gives a token, yet the unreadable file is what the run
  // reports.
  EXPECT_EQ(no_file.err, "Error: cannot read missing.yaml: No such file or directory\n");
}

// newest_id 2002 becomes the since_id saved in the checkpoint after the first run.
constexpr const char* kTimelineFirst = R"({
  "data": [{"id": "2002", "text": "newest 45.33.32.156"}, {"id": "2001", "text": "older"}],
  "meta": {"newest_id": "2002", "result_count": 2}
})";

TEST_F(IngestTwitterUsers, FirstRunResolvesAndCheckpointsTheSecondAsksForNewerOnly) {
  // With exclude_replies false, the timeline request excludes retweets only; 5 is the default
  // max_results for timelines.
  box.write_file("twitter.yaml", "users: [alice]\nexclude_replies: false\n");
  // The username is resolved to id 42 once and stored in twitter_users; the second run reuses it
  // and makes no resolve request.
  server.answer("/2/users/by/username/alice", {.body = R"({"data": {"id": "42"}})"});
  // The first timeline call gets two tweets, the second an empty answer.
  server.answer_sequence("/2/users/42/tweets",
                         {{.body = kTimelineFirst}, {.body = R"({"meta": {"result_count": 0}})"}});

  const auto first = ingest({});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "[+] Twitter @alice: 2 tweets stored\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(column("SELECT username || '=' || user_id FROM twitter_users"), Strings{"alice=42"});
  EXPECT_EQ(column("SELECT label || '=' || since_id FROM twitter_checkpoints"),
            Strings{"twitter:@alice=2002"});
  auto timeline = server.requests_to("/2/users/42/tweets");
  ASSERT_EQ(timeline.size(), 1u);
  EXPECT_EQ(timeline[0].query,
            "max_results=5&tweet.fields=created_at%2Cauthor_id%2Clang&exclude=retweets");
  EXPECT_EQ(timeline[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(timeline[0].header("User-Agent"), "ZelVO-TI/0.2 (TwitterUsers)");

  const auto second = ingest({});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "[+] Twitter @alice: 0 tweets stored\n");
  EXPECT_EQ(server.requests_to("/2/users/by/username/alice").size(), 1u);
  timeline = server.requests_to("/2/users/42/tweets");
  ASSERT_EQ(timeline.size(), 2u);
  // The second request asks only for tweets newer than the checkpoint.
  EXPECT_EQ(timeline[1].params.find("since_id")->second, "2002");
  EXPECT_EQ(count("items"), 2);
  // An empty answer leaves the checkpoint as it was.
  EXPECT_EQ(column("SELECT since_id FROM twitter_checkpoints"), Strings{"2002"});
}

// slow and denied are seeded with ids, so they skip the lookup; nobody must be resolved and gets
// 404.
TEST_F(IngestTwitterUsers, RateLimitIsWaitedOutAndAccessErrorsEndTheTask) {
  box.write_file("twitter.yaml", "users: [slow, denied, nobody]\n");
  box.seed_database(
      "INSERT INTO twitter_users(username, user_id) VALUES ('slow', '1'), ('denied', '2')");
  // The reset is one second past now, in epoch seconds, which is the form x-rate-limit-reset
  // carries.
  const auto reset = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count() +
                     1;
  server.answer_sequence(
      "/2/users/1/tweets",
      {{.status = 429, .headers = {{"x-rate-limit-reset", std::to_string(reset)}}},
       {.body =
            R"({"data": [{"id": "5", "text": "after the wait"}], "meta": {"newest_id": "5"}})"}});
  server.answer("/2/users/2/tweets", {.status = 403, .body = "{\"detail\": \"plan\"}"});
  server.answer("/2/users/by/username/nobody", {.status = 404, .body = "unknown"});

  const auto started = std::chrono::steady_clock::now();
  // Three workers let all three users run at the same time.
  const auto run = ingest({"--concurrency", "3"});
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(run.status, 0) << run.err;
  // The 403 and the 404 count as failed timelines, but one success keeps the exit status at 0.
  EXPECT_EQ(run.out, "[+] Twitter @slow: 1 tweets stored\n[twitter] 2 of 3 timelines failed\n");
  // The run sleeps at least 2 s, even though the reset was only 1 s ahead when the answer was set
  // up.
  EXPECT_GE(waited, std::chrono::seconds(2));
  const auto err = run.err_lines();
  EXPECT_THAT(
      err,
      ::testing::Contains(::testing::MatchesRegex(
          R"(\[twitter\] 429 — sleeping [2-5]s)")));  // 5 s when the run started after the reset
  EXPECT_THAT(
      err, ::testing::Contains("[twitter] denied: Twitter 403 Forbidden – plan/permissions block "
                               "endpoint. {\"detail\": \"plan\"}"));
  EXPECT_THAT(err,
              ::testing::Contains("[twitter] nobody: resolve id failed 404 Not Found unknown"));
  EXPECT_THAT(run.err, Not(HasSubstr(kToken)));
  // Only the timeline that was read gets a checkpoint.
  EXPECT_EQ(column("SELECT label FROM twitter_checkpoints"), Strings{"twitter:@slow"});
}

// A 401 is not retried: one request, and since the only timeline failed, the run exits with 1.
TEST_F(IngestTwitterUsers, UnauthorizedEndsAtTheFirstAttempt) {
  box.write_file("twitter.yaml", "users: [alice]\n");
  box.seed_database("INSERT INTO twitter_users(username, user_id) VALUES ('alice', '42')");
  server.answer("/2/users/42/tweets", {.status = 401, .body = "bad token"});
  const auto run = ingest({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "[twitter] alice: Twitter 401 Unauthorized – token/app lacks access. "
            "bad token\nError: no X/Twitter timeline could be read: 1 of 1 failed\n");
  EXPECT_EQ(server.requests_to("/2/users/42/tweets").size(), 1u);
}

}  // namespace
}  // namespace zelvo

/*
 * Tests rate-limited article fetching. host_limit_key reduces a host to its last two labels, and
 * host_fetch_limiter hands out one shared semaphore per key: one permit for the limited key, two
 * for any other. refusal_pause computes the pause before each retry, and fetch_article_limited
 * combines all of these. The pause is injected as a callback, so RecordingPause logs pauses
 * instead of sleeping. The fixture sends every request to one local server, either under the
 * limited host name or under its plain URL. Limiters for a key are shared process-wide, so a test
 * must release every permit it takes.
 */
#include "ingest/fetch/limited_fetch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ingest/fetch/host_limiter.hpp"
#include "support/http_server.hpp"

namespace zelvo::ingest {
namespace {

using std::chrono::seconds;
using test::Answer;

// Host names under "localhost" resolve to 127.0.0.1, so one local server can
// play both the rate-limited site and an ordinary one.
constexpr std::string_view kLimitedKey = "limited.localhost";

http::Client test_client() {
  return http::Client({.user_agent = "zelvo-test", .timeout = seconds(10)});
}

// Records every pause, in whole seconds, instead of waiting.
class RecordingPause {
 public:
  // The returned callback captures this, so the RecordingPause must outlive every fetch that uses
  // it. The mutex guards events_ because fetches may run on other threads.
  Pause pause() {
    return [this](std::chrono::milliseconds pause) {
      const std::lock_guard guard(lock_);
      // duration_cast truncates to whole seconds, so a 500 ms pause would be logged as "pause 0".
      events_.push_back("pause " +
                        std::to_string(std::chrono::duration_cast<seconds>(pause).count()));
    };
  }
  // Returns a copy taken under the lock, so callers never read events_ while another thread
  // appends to it.
  std::vector<std::string> events() const {
    const std::lock_guard guard(lock_);
    return events_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> events_;
};

class LimitedFetchTest : public ::testing::Test {
 protected:
  std::string limited_url(std::string_view path) const {
    return "http://www." + std::string(kLimitedKey) + ":" + std::to_string(server.port()) +
           std::string(path);
  }
  http::Response fetch(const std::string& link) {
    return fetch_article_limited(client, link, pauses.pause(), kLimitedKey);
  }
  // The message of the error fetch() throws, or "" when it does not throw.
  std::string fetch_error(const std::string& link) {
    try {
      fetch(link);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }

  test::HttpServer server;
  http::Client client = test_client();
  RecordingPause pauses;
};

// An empty retry_after means the answer carries no Retry-After header at all.
Answer refusal(int status, std::string retry_after = "") {
  Answer answer{.status = status};
  if (!retry_after.empty()) answer.headers.emplace_back("Retry-After", retry_after);
  return answer;
}

TEST(HostLimitKey, KeepsTheLastTwoLabels) {
  // A trailing dot keeps "com.", empty labels still count as labels, and an IP address is split
  // just like a name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bleepingcomputer.com", "bleepingcomputer.com"},
      {"www.bleepingcomputer.com", "bleepingcomputer.com"},
      {"a.b.www.bleepingcomputer.com", "bleepingcomputer.com"},
      {"xbleepingcomputer.com", "xbleepingcomputer.com"},
      {"localhost", "localhost"},
      {"", ""},
      {"example.com.", "com."},
      {"a..b", ".b"},
      {".com", ".com"},
      {"127.0.0.1", "0.1"},
  };
  for (const auto& [host, key] : cases) EXPECT_EQ(host_limit_key(host), key) << host;
}

TEST(HostFetchLimiter, OnePermitForTheLimitedSiteTwoForOthers) {
  // Passing the same text twice makes this the limited key, with one permit. A second call returns
  // the same pointer, so the permit taken here is released before the test ends, or later tests
  // would block on it.
  const auto limited = host_fetch_limiter("limiter-test.example", "limiter-test.example");
  EXPECT_EQ(limited, host_fetch_limiter("limiter-test.example", "limiter-test.example"));
  EXPECT_TRUE(limited->try_acquire());
  EXPECT_FALSE(limited->try_acquire());
  limited->release();

  const auto other = host_fetch_limiter("other-test.example", "limiter-test.example");
  EXPECT_NE(other, limited);
  EXPECT_TRUE(other->try_acquire());
  EXPECT_TRUE(other->try_acquire());
  EXPECT_FALSE(other->try_acquire());
  // Gives back both permits at once.
  other->release(2);
}

TEST(RefusalPause, DoublesFromTheRetryAfterUpToSixtySeconds) {
  struct Case {
    std::optional<std::uint64_t> retry_after;
    unsigned attempt;
    long long pause;
  };
  // Without Retry-After, the pause starts at 5 s and doubles on each attempt (5, 10, 20, 40), then
  // caps at 60 where 80 would follow. A Retry-After of 30 gives 30 and then 60. Zero stays 0 at
  // any attempt, and huge values cap at 60.
  const std::vector<Case> cases = {
      {std::nullopt, 1, 5},
      {std::nullopt, 2, 10},
      {std::nullopt, 3, 20},
      {std::nullopt, 4, 40},
      {std::nullopt, 5, 60},
      {30, 1, 30},
      {30, 2, 60},
      {0, 3, 0},
      {61, 1, 60},
      {UINT64_MAX, 5, 60},
      {UINT64_MAX / 2, 2, 60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_pause(c.retry_after, c.attempt).count(), c.pause)
        << c.retry_after.value_or(0) << " attempt " << c.attempt;
  }
}

TEST_F(LimitedFetchTest, LimitedSitePausesThenFetches) {
  server.answer("/a", {.body = "page"});
  const auto response = fetch(limited_url("/a"));
  EXPECT_EQ(response.body(), "page");
  // The limited site always gets one 10 s pause before its first request.
  EXPECT_EQ(pauses.events(), std::vector<std::string>{"pause 10"});
}

TEST_F(LimitedFetchTest, RefusalsAreRetriedWithTheirPauses) {
  server.answer_sequence("/a", {refusal(429),
                                refusal(503, "30"),
                                refusal(429, "0"),
                                refusal(503, "Wed, 21 Oct 2015 07:28:00 GMT"),
                                {.body = "ok"}});
  EXPECT_EQ(fetch(limited_url("/a")).body(), "ok");
  // Trace: 10 s up front. A 429 with no header on attempt 1 gives 5. "30" on attempt 2 gives 60.
  // "0" on attempt 3 gives 0. The HTTP-date is not read as seconds, so attempt 4 gives 40 as with
  // no header. The fifth answer succeeds.
  EXPECT_EQ(pauses.events(),
            (std::vector<std::string>{"pause 10", "pause 5", "pause 60", "pause 0", "pause 40"}));
  EXPECT_EQ(server.requests_to("/a").size(), 5u);
}

TEST_F(LimitedFetchTest, FiveRefusalsGiveTheStatusError) {
  server.answer("/a", refusal(429));
  const std::string link = limited_url("/a");
  EXPECT_EQ(fetch_error(link), "HTTP 429 Too Many Requests for " + link);
  // After the 10 s start, each of the five refusals is followed by its pause, the fifth (60 s)
  // included, before the status error naming the link is thrown.
  EXPECT_EQ(pauses.events(), (std::vector<std::string>{"pause 10", "pause 5", "pause 10",
                                                       "pause 20", "pause 40", "pause 60"}));
  EXPECT_EQ(server.requests_to("/a").size(), 5u);
}

TEST_F(LimitedFetchTest, OtherStatusesFailAtOnce) {
  server.answer("/gone", {.status = 404});
  EXPECT_EQ(fetch_error(limited_url("/gone")), "HTTP 404 Not Found for " + limited_url("/gone"));
  // A 404 fails at once for the limited and the plain host alike; only the limited fetch paused
  // first.
  EXPECT_EQ(fetch_error(server.url("/gone")), "HTTP 404 Not Found for " + server.url("/gone"));
  EXPECT_EQ(pauses.events(), std::vector<std::string>{"pause 10"});
  EXPECT_EQ(server.requests_to("/gone").size(), 2u);
}

// Hosts other than the limited one get no pause and no retry, even on a 429 with a Retry-After.
TEST_F(LimitedFetchTest, OtherHostsGetOnePlainRequest) {
  server.answer("/a", refusal(429, "1"));
  server.answer("/b", {.body = "plain"});
  EXPECT_EQ(fetch_error(server.url("/a")), "HTTP 429 Too Many Requests for " + server.url("/a"));
  EXPECT_EQ(fetch(server.url("/b")).body(), "plain");
  // A host that merely ends with the limited domain's text has another key.
  const std::string lookalike =
      "http://x" + std::string(kLimitedKey) + ":" + std::to_string(server.port()) + "/b";
  EXPECT_EQ(fetch(lookalike).body(), "plain");
  EXPECT_TRUE(pauses.events().empty());
  EXPECT_EQ(server.requests_to("/a").size(), 1u);
  // The link is sent in its parsed form.
  server.answer("/a b", {.body = "spaced"});
  EXPECT_EQ(fetch(server.url("/a b")).body(), "spaced");
  // The server receives the space percent-encoded.
  EXPECT_EQ(server.requests_to("/a b").at(0).target, "/a%20b");
}

TEST_F(LimitedFetchTest, OtherHostsDoNotWaitForTheLimitedPermit) {
  server.answer("/a", {.body = "limited"});
  server.answer("/b", {.body = "plain"});
  // Holding the limited key's only permit keeps the async fetch from sending its request while the
  // plain fetch completes. After 200 ms it is still waiting and /a has seen no request; the
  // release lets it finish, and get() joins it.
  const auto semaphore = host_fetch_limiter(kLimitedKey, kLimitedKey);
  semaphore->acquire();
  auto limited = std::async(std::launch::async, [&] { return fetch(limited_url("/a")).body(); });
  EXPECT_EQ(fetch(server.url("/b")).body(), "plain");
  EXPECT_EQ(limited.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_TRUE(server.requests_to("/a").empty());
  semaphore->release();
  EXPECT_EQ(limited.get(), "limited");
}

TEST_F(LimitedFetchTest, ConcurrentFetchesOfTheLimitedSiteRunOneAfterAnother) {
  // The 60 ms server delay and the 60 ms pause make any overlap visible: if both callers paused at
  // once, both would record 0.
  server.answer("/a", {.body = "page", .delay = std::chrono::milliseconds(60)});
  // Each pause notes how many requests the site had seen when it began: the
  // second caller's pause may only begin once the first caller's request is
  // over, never alongside the first pause.
  std::mutex lock;
  std::vector<std::size_t> seen_at_pause;
  const Pause sleep = [&](std::chrono::milliseconds) {
    {
      const std::lock_guard guard(lock);
      seen_at_pause.push_back(server.requests_to("/a").size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  };
  auto fetch_once = [&] {
    return fetch_article_limited(client, limited_url("/a"), sleep, kLimitedKey).body();
  };
  auto first = std::async(std::launch::async, fetch_once);
  auto second = std::async(std::launch::async, fetch_once);
  EXPECT_EQ(first.get(), "page");
  EXPECT_EQ(second.get(), "page");
  // The first pause sees no requests, and the second begins only after the first caller's request
  // has reached the server. This shows that the permit is held across both the pause and the
  // request.
  EXPECT_EQ(seen_at_pause, (std::vector<std::size_t>{0, 1}));
}

TEST_F(LimitedFetchTest, TransportErrorsAndBadLinksAreNotRetried) {
  // Port 1 on the limited host: the fetch pauses 10 s, then fails with http::Error, and the events
  // show that no retry pause follows.
  const std::string closed = "http://www." + std::string(kLimitedKey) + ":1/a";
  EXPECT_THROW(fetch(closed), http::Error);
  EXPECT_EQ(pauses.events(), std::vector<std::string>{"pause 10"});
  EXPECT_THROW(fetch("/relative/path"), std::invalid_argument);
  EXPECT_THROW(fetch("not a url"), std::invalid_argument);
}

}  // namespace
}  // namespace zelvo::ingest

// The article page fetch of the feed tasks: the ordinary route with its one
// retry after 429, the guarded route, and the messages of each failure.

#include "ingest/feed_run/entry_page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/http_server.hpp"

namespace zelvo::ingest {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Each test gets its own local server, client and error stream. The last argument of
// fetch_entry_page names the hosts that take the guarded route, as the two guarded tests show.
class EntryPageTest : public ::testing::Test {
 protected:
  std::optional<std::string> fetch(const std::string& link, std::string_view host = "127.0.0.1") {
    // Pauses are recorded in milliseconds instead of slept, so retry tests run at once and can
    // check the length asked for.
    const Pause record = [this](milliseconds pause) { pauses_.push_back(pause.count()); };
    return fetch_entry_page(client_, link, host, skips_, record, "limited.localhost");
  }

  std::vector<std::string> errors() const {
    std::vector<std::string> lines;
    std::istringstream in(err_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::HttpServer server_;
  http::Client client_{{.user_agent = "zelvo-test", .timeout = std::chrono::seconds(10)}};
  std::ostringstream err_;
  const SkipReporter skips_{err_};
  std::vector<long> pauses_;
};

TEST_F(EntryPageTest, SuccessGivesTheDecodedPage) {
  // The single byte after caf is Latin-1, and the declared charset makes the page come back as
  // UTF-8 café.
  server_.answer("/a", {.body = "<p>caf\xe9</p>", .content_type = "text/html; charset=iso-8859-1"});
  EXPECT_EQ(fetch(server_.url("/a")), "<p>café</p>");
  EXPECT_THAT(errors(), IsEmpty());
  EXPECT_THAT(pauses_, IsEmpty());
}

// No answer is registered for /missing, so the server answers 404. On the ordinary route a failure
// gives an empty page, not nullopt.
TEST_F(EntryPageTest, BadStatusLeavesAnEmptyPage) {
  const auto link = server_.url("/missing");
  EXPECT_EQ(fetch(link), "");
  EXPECT_THAT(errors(), ElementsAre("[!] bad status: " + link + " -> 404 Not Found"));
  EXPECT_EQ(skips_.count("bad status"), 1u);
}

TEST_F(EntryPageTest, RefusedConnectionLeavesAnEmptyPage) {
  const std::string link = "http://127.0.0.1:1/a";
  EXPECT_EQ(fetch(link), "");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_THAT(errors()[0], StartsWith("[!] fetch failed: " + link + " -> "));
}

TEST_F(EntryPageTest, TooManyRequestsIsRetriedOnceAfterItsPause) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    long pause_ms;
  };
  // Retry-After in seconds becomes milliseconds: 3 gives 3000 and +0 gives 0. A date and a missing
  // header both fall back to 1200, and 86400 seconds is cut to 60000.
  const Case cases[] = {
      {{{"Retry-After", "3"}}, 3000},
      {{{"Retry-After", "+0"}}, 0},
      {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 1200},
      {{}, 1200},
      {{{"Retry-After", "86400"}}, 60000},  // a server cannot stall the run
  };
  for (const auto& c : cases) {
    // The server and pauses_ are shared by all cases, so both are reset; otherwise the request
    // count and the pause list would carry over.
    server_.clear_requests();
    pauses_.clear();
    server_.answer_sequence("/busy", {{.status = 429, .headers = c.headers}, {.body = "page"}});
    EXPECT_EQ(fetch(server_.url("/busy")), "page");
    EXPECT_THAT(pauses_, ElementsAre(c.pause_ms));
    EXPECT_EQ(server_.requests_to("/busy").size(), 2u);
  }
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(EntryPageTest, SecondRefusalIsReportedWithTheStatusError) {
  const auto link = server_.url("/busy");
  // Every request gets 429 here. Exactly two requests show the fetch gives up after its one retry.
  server_.answer("/busy", {.status = 429});
  EXPECT_EQ(fetch(link), "");
  EXPECT_EQ(server_.requests_to("/busy").size(), 2u);
  EXPECT_THAT(errors(), ElementsAre("[!] bad status after retry: " + link +
                                    " -> HTTP 429 Too "
                                    "Many Requests for " +
                                    link));
}

// The guarded route returns nullopt, which skips the entry, where the ordinary route returns an
// empty page. Its 10000 ms pause is recorded even though the fetch then fails.
TEST_F(EntryPageTest, GuardedRouteFailureSkipsTheEntry) {
  const std::string link =
      "http://news.limited.localhost:" + std::to_string(server_.port()) + "/gone";
  EXPECT_EQ(fetch(link, "news.limited.localhost"), std::nullopt);
  EXPECT_THAT(pauses_, ElementsAre(10000));
  EXPECT_THAT(errors(), ElementsAre("[!] Fetch error (BC guard): " + link +
                                    " -> HTTP 404 Not "
                                    "Found for " +
                                    link));
}

TEST_F(EntryPageTest, GuardedRouteSuccessGivesThePage) {
  server_.answer("/story", {.body = "story"});
  const std::string link = "http://limited.localhost:" + std::to_string(server_.port()) + "/story";
  EXPECT_EQ(fetch(link, "limited.localhost"), "story");
  EXPECT_THAT(errors(), IsEmpty());
}

}  // namespace
}  // namespace zelvo::ingest

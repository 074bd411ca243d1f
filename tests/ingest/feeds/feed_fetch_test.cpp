/*
 * Drives fetch_and_parse against a local server that SetUp fills once per test. It serves one path
 * per feed format, a Latin-1 feed, an HTML page, redirects and error statuses. Successful fetches
 * are checked by parsed title, entry count or link. Failures are checked by the chain of messages
 * that chain_of collects, or by the transport error's kind.
 */
#include "ingest/feeds/feed_fetch.hpp"

#include <gtest/gtest.h>

#include "common/core/errors.hpp"
#include "support/http_server.hpp"
#include "support/test_data.hpp"

namespace zelvo::ingest {
namespace {

using zelvo::testing::read_test_data;

// The error chain of what `call` throws.
template <class Call>
std::vector<std::string> chain_of(Call&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error_chain(error);
  }
  // A call that throws nothing yields one sentinel line, which fails the size or text checks
  // rather than passing.
  return {"(no error)"};
}

class FetchAndParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.answer(
        "/rss", {.body = read_test_data("feeds/rss2.xml"), .content_type = "application/rss+xml"});
    server_.answer("/atom", {.body = read_test_data("feeds/atom.xml"),
                             .content_type = "application/atom+xml; charset=utf-8"});
    server_.answer("/json", {.body = read_test_data("feeds/jsonfeed.json"),
                             .content_type = "application/feed+json"});
    server_.answer("/latin", {.body = "<rss><channel><title>caf\xE9</title></channel></rss>",
                              .content_type = "text/xml; charset=ISO-8859-1"});
    server_.answer("/page",
                   {.body = read_test_data("feeds/page.html"), .content_type = "text/html"});
    // A redirect with a relative Location, followed by the client, so /moved parses as the RSS
    // fixture.
    server_.answer("/moved", {.status = 302, .headers = {{"Location", "/rss"}}});
    server_.answer("/news/feed.xml",
                   {.body = "<rss><channel><item><link>a/1</link></item></channel></rss>",
                    .content_type = "application/rss+xml"});
    // A permanent redirect whose target holds the relative link a/1. Resolved against the
    // answering URL it gives /news/a/1; against /old-feed it would give /a/1.
    server_.answer("/old-feed", {.status = 301, .headers = {{"Location", "/news/feed.xml"}}});
    // Error pages carry a valid feed body, so a failure can come only from the status, not from
    // parsing.
    for (int status : {404, 503}) {
      server_.answer("/status/" + std::to_string(status),
                     {.status = status,
                      .body = "<rss><channel><title>error page</title></channel></rss>",
                      .content_type = "text/xml"});
    }
  }

  test::HttpServer server_;
  http::Client client_{http::ClientOptions{"ZelvoTest/1.0", std::chrono::seconds(10)}};
};

TEST_F(FetchAndParseTest, ParsesEveryFormatFromTheServer) {
  EXPECT_EQ(fetch_and_parse(client_, server_.url("/rss")).entries.size(), 2u);
  EXPECT_EQ(fetch_and_parse(client_, server_.url("/atom")).title, "Vendor Threat Research");
  EXPECT_EQ(fetch_and_parse(client_, server_.url("/json")).entries.at(0).id, "2");
  EXPECT_EQ(fetch_and_parse(client_, server_.url("/moved")).title, "Example Security Blog");
  // The declared charset applies when the document names none.
  EXPECT_EQ(fetch_and_parse(client_, server_.url("/latin")).title, "café");
}

TEST_F(FetchAndParseTest, ResolvesRelativeLinksAgainstTheUrlThatAnswered) {
  const ParsedFeed feed = fetch_and_parse(client_, server_.url("/old-feed"));
  ASSERT_EQ(feed.entries.size(), 1u);
  ASSERT_EQ(feed.entries[0].links.size(), 1u);
  EXPECT_EQ(feed.entries[0].links[0].href, server_.url("/news/a/1"));
}

TEST_F(FetchAndParseTest, FailsOnErrorStatuses) {
  for (int status : {404, 503}) {
    const std::string url = server_.url("/status/" + std::to_string(status));
    const auto chain = chain_of([&] { fetch_and_parse(client_, url); });
    // One link in the chain: the status error is not wrapped in parse failed.
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], "HTTP " + http::status_text(status) + " for " + url);
  }
}

TEST_F(FetchAndParseTest, WrapsParseFailures) {
  const auto chain = chain_of([&] { fetch_and_parse(client_, server_.url("/page")); });
  // Two links: the outer parse failed, with the parser's reason beneath it.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "parse failed");
  EXPECT_EQ(chain[1], "not a feed: the document element is <html>");
}

TEST_F(FetchAndParseTest, PassesTransportErrorsOn) {
  const std::string url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/feed";
  try {
    fetch_and_parse(client_, url);
    ADD_FAILURE() << "no error";
  } catch (const http::Error& error) {
    EXPECT_EQ(error.kind(), http::ErrorKind::connect);
    // rfind at position 0 checks that the message starts with the prefix; the rest depends on the
    // transport.
    EXPECT_EQ(std::string(error.what()).rfind("connection failed (" + url + ")", 0), 0u);
  }
}

}  // namespace
}  // namespace zelvo::ingest

/*
 * Tests the AMP fallback against a local test server. amp_candidates turns an article URL into
 * three candidate URLs, tried in a fixed order. looks_like_amp_page decides whether a body counts
 * as an AMP page. fetch_article_with_amp_fallback requests the candidates in that order and
 * returns the first body that has a success status and is accepted, or nothing when none is.
 * AmpFetchTest shares one server and one client between its fetch() helper and the checks on the
 * requests the server saw.
 */
#include "ingest/fetch/amp_fetch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_server.hpp"

namespace zelvo::ingest {
namespace {

using Strings = std::vector<std::string>;

TEST(AmpCandidates, SuffixesFollowTheUrlWithoutTrailingSlashes) {
  EXPECT_EQ(amp_candidates("https://blog.example.com/post/"),
            (Strings{"https://blog.example.com/post/amp/", "https://blog.example.com/post?amp",
                     "https://blog.example.com/post?output=amp"}));
  EXPECT_EQ(amp_candidates("https://example.com/a?x=1"),
            (Strings{"https://example.com/a?x=1/amp/", "https://example.com/a?x=1?amp",
                     "https://example.com/a?x=1?output=amp"}));
  // Trailing slashes are all stripped before the suffixes are added, while a query string is kept
  // as is, which is why the second case gives "?x=1?amp".
  EXPECT_EQ(amp_candidates("https://example.com/a///"),
            (Strings{"https://example.com/a/amp/", "https://example.com/a?amp",
                     "https://example.com/a?output=amp"}));
}

TEST(LooksLikeAmpPage, MarkersOrMoreThanFiveThousandBytes) {
  // 2990 filler bytes plus the marker stay under the 5000-byte size rule, so only the lower-case
  // amp-img marker accepts the first body; the upper-case markers two lines down show that the
  // match is case-sensitive.
  const std::string filler(2990, 'x');
  EXPECT_TRUE(looks_like_amp_page(filler + "<amp-img src=a>"));
  EXPECT_TRUE(looks_like_amp_page("<!doctype html><html amp lang=en>"));
  EXPECT_FALSE(looks_like_amp_page("<HTML AMP><AMP-IMG>"));
  EXPECT_FALSE(looks_like_amp_page(std::string(5000, 'x')));
  EXPECT_TRUE(looks_like_amp_page(std::string(5001, 'x')));
  EXPECT_FALSE(looks_like_amp_page(""));
}

class AmpFetchTest : public ::testing::Test {
 protected:
  std::optional<std::string> fetch() {
    return fetch_article_with_amp_fallback(client, server.url("/post/"));
  }
  test::HttpServer server;
  http::Client client{{.user_agent = "zelvo-test", .timeout = std::chrono::seconds(10)}};
};

// The 404 candidate is skipped despite its AMP marker, and the second is accepted by size alone
// (6000 > 5000). The third is never requested, hence exactly two requests.
TEST_F(AmpFetchTest, FirstAcceptedCandidateWins) {
  const std::string page(6000, 'p');
  server.answer("/post/amp/", {.status = 404, .body = "<html amp>"});
  server.answer("/post?amp", {.body = page});
  server.answer("/post?output=amp", {.body = "<html amp>third</html>"});
  EXPECT_EQ(fetch(), page);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AmpFetchTest, SmallBodiesWithoutMarkersAreDropped) {
  server.answer("/post/amp/", {.body = "<html><p>short</p></html>"});
  server.answer("/post?amp", {.body = "<html><AMP-IMG></html>"});
  server.answer("/post?output=amp", {.body = "<html><amp-img src=x></html>"});
  EXPECT_EQ(fetch(), "<html><amp-img src=x></html>");
}

// /post?output=amp has no answer set here, and the count of three requests shows that every
// candidate is still tried before giving up.
TEST_F(AmpFetchTest, NothingWhenEveryCandidateFails) {
  server.answer("/post/amp/", {.status = 500, .body = "<html amp>"});
  server.answer("/post?amp", {.body = "tiny"});
  EXPECT_EQ(fetch(), std::nullopt);
  EXPECT_EQ(server.requests().size(), 3u);
  // An address nobody listens on fails every candidate without throwing.
  EXPECT_EQ(fetch_article_with_amp_fallback(client, "http://127.0.0.1:1/post"), std::nullopt);
}

}  // namespace
}  // namespace zelvo::ingest

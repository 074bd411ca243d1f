// ingest-single run through the built zelvo-ti against a local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector_test.hpp"
#include "support/test_data.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Its msg text, Loader check-in, is the name the stored artifact must carry. The arrow is an HTML
// entity because the rule sits in page markup.
constexpr const char* kSnortRule =
    "alert tcp $HOME_NET any -&gt; $EXTERNAL_NET 443 (msg:\"Loader check-in\"; "
    "content:\"/gate.php\"; sid:2000001; rev:1;)";

// An article page with Open Graph title, author, publication time, a public
// address and a Snort rule in its text.
std::string article_page(std::string_view title_tags) {
  // title_tags goes first in <head> so each test chooses its own title markup. The author value is
  // padded with spaces that the stored author must not keep.
  return std::string("<html><head>") + std::string(title_tags) +
         "<meta name=\"author\" content=\" Ann Analyst \">"
         "<meta property=\"article:published_time\" content=\"2024-05-01T12:15:30+02:00\">"
         "</head><body><nav>Home About</nav><article>"
         "<p>The loader we analysed this week contacts its command server at 45.33.32.156 "
         "over plain HTTP and drops a second stage onto the host.</p>"
         "<p>" +
         kSnortRule +
         "</p>"
         "<p>Defenders should block the address and hunt for the beacon described above.</p>"
         "</article></body></html>";
}

class IngestSingle : public test::CollectorTest {
 protected:
  // The base fixture runs the program with the command ingest-single. It supplies the server, the
  // sandbox, and the ingest, column and count helpers used below.
  IngestSingle() : CollectorTest("ingest-single") {}
};

TEST_F(IngestSingle, StoresThePageWithItsMetadataAndRules) {
  const std::string url = server.url("/reports/loader?id=1");
  server.answer("/reports/loader",
                {.body = article_page("<title>Plain title</title>"
                                      "<meta property=\"og:title\" content=\" Loader analysis \">"),
                 .content_type = "text/html; charset=utf-8"});

  const auto first = ingest({url});
  ASSERT_EQ(first.status, 0) << first.err;
  // With no source given, the source is the URL's host, 127.0.0.1. The title is the trimmed
  // og:title, not the plain <title>.
  EXPECT_EQ(first.out_lines(),
            (std::vector<std::string>{
                "[ingest:url] extracted 1 detection artifacts for item_id=1",
                "[ingest:url] source='127.0.0.1' url=" + url + " title='Loader analysis'"}));
  // A single fetch reached the page, with an Accept header that prefers HTML and a User-Agent with
  // a fixed prefix.
  const auto requests = server.requests_to("/reports/loader");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1");
  EXPECT_THAT(requests[0].header("User-Agent"), StartsWith("-ZelvoCTI/v1.3"));

  // source_url is the scheme and host with a slash and no port. The item URL keeps its ?id=1
  // query, and the published time at +02:00 is stored in UTC.
  EXPECT_EQ(column("SELECT source || '|' || source_url || '|' || item_url || '|' || title || '|' "
                   "|| author || '|' || published_at FROM items"),
            std::vector<std::string>{"127.0.0.1|http://127.0.0.1/|" + url +
                                     "|Loader analysis|Ann Analyst|2024-05-01T10:15:30+00:00"});
  EXPECT_THAT(column("SELECT content FROM items")[0], HasSubstr("drops a second stage"));
  EXPECT_EQ(column("SELECT kind || ':' || name FROM artifacts"),
            std::vector<std::string>{"snort:Loader check-in"});
  // This command extracts no indicators and no tags.
  EXPECT_EQ(count("iocs"), 0);
  EXPECT_EQ(count("item_cves") + count("item_malware") + count("item_tags"), 0);

  // A second run with SOURCE: the page now has a plain title and no time.
  const auto first_seen = column("SELECT first_seen_at FROM items");
  server.answer("/reports/loader",
                {.body = "<html><head><title>Renamed</title></head><body><p>The report was "
                         "rewritten and now says something else about the loader.</p>"
                         "</body></html>",
                 .content_type = "text/html"});
  // The second argument, Analyst, shows in the printed line, yet the stored source stays
  // 127.0.0.1. The new page has no author or time. The author becomes an empty string, since a
  // NULL would turn the whole || row NULL. published_at and first_seen_at keep their first values.
  const auto second = ingest({url, "Analyst"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "[ingest:url] source='Analyst' url=" + url + " title='Renamed'\n");
  EXPECT_EQ(column("SELECT source || '|' || title || '|' || author || '|' || published_at "
                   "FROM items"),
            std::vector<std::string>{"127.0.0.1|Renamed||2024-05-01T10:15:30+00:00"});
  EXPECT_EQ(column("SELECT first_seen_at FROM items"), first_seen);
  EXPECT_THAT(column("SELECT content FROM items")[0], HasSubstr("now says something else"));

  // A third run whose page yields no text keeps the stored text.
  server.answer("/reports/loader", {.body = "<html><body><script>var a;</script></body></html>",
                                    .content_type = "text/html"});
  const auto third = ingest({url});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.out, "[ingest:url] source='127.0.0.1' url=" + url + " title='<none>'\n");
  EXPECT_THAT(column("SELECT content FROM items")[0], HasSubstr("now says something else"));
  EXPECT_EQ(count("items"), 1);
  EXPECT_EQ(count("artifacts"), 1);
}

// Failed fetches exit 1 with nothing on standard output. The 404 and 503 answers carry a full
// article that is still not stored. For the closed port, only the Error: prefix is checked.
TEST_F(IngestSingle, FailedFetchesEndTheRunWithoutRows) {
  server.answer("/gone", {.status = 404, .body = article_page("")});
  server.answer("/broken", {.status = 503, .body = article_page("")});
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {server.url("/gone"), "Error: HTTP 404 Not Found for " + server.url("/gone")},
      {server.url("/broken"), "Error: HTTP 503 Service Unavailable for " + server.url("/broken")},
      {"http://127.0.0.1:" + std::to_string(test::closed_port()) + "/x", "Error: "},
  };
  for (const auto& c : cases) {
    const auto run = ingest({c.url});
    EXPECT_EQ(run.status, 1) << c.url;
    EXPECT_THAT(run.err, HasSubstr(c.error)) << c.url;
    EXPECT_EQ(run.out, "") << c.url;
  }
  EXPECT_EQ(count("items"), 0);
}

// Pages of the vendor's research blog are stored with their key section;
// other pages of the vendor keep their page text and fetch no AMP page.
TEST_F(IngestSingle, ResearchBlogPagesGetTheirKeySection) {
  // These variables point the vendor domain and its research host at .localhost names, so both
  // URLs below reach the local server.
  box.use_test_variant();
  box.set_env("ZELVO_TEST_VENDOR_DOMAIN", "localhost");
  box.set_env("ZELVO_TEST_VENDOR_RESEARCH_HOST", "unit42.localhost");
  const std::string port = std::to_string(server.port());
  const std::string research = "http://unit42.localhost:" + port + "/post/";
  const std::string other = "http://www.localhost:" + port + "/other/";
  // The research page comes from a test data file; the other page is a plain article.
  server.answer("/post/", {.body = testing::read_test_data("article/research_page.html"),
                           .content_type = "text/html"});
  server.answer("/other/",
                {.body = article_page("<title>Other</title>"), .content_type = "text/html"});

  for (const auto& url : {research, other}) {
    const auto run = ingest({url});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // For the research page only its key section is stored, three sentences; the other page keeps
  // its article text.
  EXPECT_EQ(column("SELECT content FROM items WHERE item_url = '" + research + "'"),
            std::vector<std::string>{
                "We observed a loader campaign aimed at banks in three countries. The actor "
                "sends invoices that carry a malicious script, which fetches the loader from "
                "cloud storage. Palo Alto Networks customers are better protected."});
  EXPECT_THAT(column("SELECT content FROM items WHERE item_url = '" + other + "'")[0],
              HasSubstr("drops a second stage"));
  // Sources are the host names without the port, in the order the pages were ingested.
  EXPECT_EQ(column("SELECT source FROM items ORDER BY id"),
            (std::vector<std::string>{"unit42.localhost", "www.localhost"}));
  // Two requests in all, one per page, so no further page was fetched for either.
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace zelvo

// ingest-single-feed run through the built zelvo-ti against a local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using test::Answer;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Digests the article text carries. Ordered by value, the stored indicators come out as the
// address, then kMd5, then kSha256, since '4' sorts before 'd' and 'd' before 'e'.
constexpr const char* kMd5 = "d41d8cd98f00b204e9800998ecf8427e";
constexpr const char* kSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// An article whose main text holds two digests, a public address and a Snort rule.
std::string article_html() {
  // The indicators sit inside <article>, with a nav bar outside it. The Snort rule's msg text
  // becomes the artifact name checked later as snort:Loader beacon. Its arrow is written as the
  // entity -&gt; because it sits in HTML markup.
  return std::string(
             "<html><head><title>Loader analysis</title></head><body><nav>Home About</nav>"
             "<article><h1>Loader analysis</h1>"
             "<p>The loader we analysed this week contacts its command server at 45.33.32.156 "
             "over plain HTTP and drops a second stage onto the host.</p>"
             "<p>The dropped payload has the SHA-256 digest ") +
         kSha256 + " and the installer the MD5 digest " + kMd5 +
         ", both seen in several campaigns.</p>"
         "<p>alert tcp $HOME_NET any -&gt; $EXTERNAL_NET 80 (msg:\"Loader beacon\"; "
         "content:\"stage2\"; sid:1000001; rev:1;)</p>"
         "<p>Defenders should block the address and hunt for the digests listed above.</p>"
         "</article></body></html>";
}

// Each test gets a fresh sandbox and a fresh local HTTP server. The constructor writes both config
// files before any run.
class IngestSingleFeed : public ::testing::Test {
 protected:
  IngestSingleFeed() {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml",
                   "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n");
  }

  // Caller options are pushed first, so flags such as --timeout 1 reach the program ahead of the
  // ingest-single-feed command and its URL. The vector is taken by value, so the caller's copy is
  // left as it was.
  test::RunResult ingest(const std::string& feed_url, std::vector<std::string> options = {}) {
    options.push_back("ingest-single-feed");
    options.push_back(feed_url);
    return box.run(options);
  }

  // Each call opens a new connection to ti.db in the work directory, so a query made after a run
  // sees what that run stored.
  db::Connection open_db() { return db::Connection::open(box.work_dir() / "ti.db"); }

  // The table name is pasted into the SQL text, so it must be one of the fixed names the tests
  // pass.
  std::int64_t count(std::string_view table) {
    auto conn = open_db();
    return testing::query_int(conn, "SELECT count(*) FROM " + std::string(table));
  }

  test::Sandbox box;
  // Answers the paths registered with answer() and records each request, which the tests read back
  // through requests() and requests_to().
  test::HttpServer server;
};

// The feed holds three entries: a good one with two links, one with no link, and one whose link
// contains '|'. Only the good one is fetched and stored, and a second run over the same feed adds
// no rows.
TEST_F(IngestSingleFeed, StoresTheGoodEntryOnceAndReportsTheOthers) {
  const std::string feed_url = server.url("/feed.atom");
  const std::string article = server.url("/posts/loader");
  const std::string piped = server.url("/posts/a|b");
  // The good entry's first link has no rel and points at a comments page. The stored item URL must
  // be the rel=alternate link, so this also checks which link wins. The published time carries a
  // +02:00 offset.
  server.answer(
      "/feed.atom",
      {.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Example Threat Blog</title>"
               "<entry><id>urn:uuid:good</id><title>Loader analysis</title>"
               "<link href=\"" +
               server.url("/posts/loader/comments") +
               "\"/>"
               "<link rel=\"alternate\" href=\"" +
               article +
               "\"/>"
               "<author><name>Ann Analyst</name></author>"
               "<published>2024-05-01T12:15:30+02:00</published></entry>"
               "<entry><id>urn:uuid:nolink</id><title>No link</title></entry>"
               "<entry><id>urn:uuid:pipe</id><title>Pipe</title>"
               "<link rel=\"alternate\" href=\"" +
               piped +
               "\"/></entry>"
               "</feed>",
       .content_type = "application/atom+xml"});
  server.answer("/posts/loader", {.body = article_html(), .content_type = "text/html"});

  const auto first = ingest(feed_url);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out_lines(),
            (std::vector<std::string>{"[ingest:url] extracted 1 detection artifacts for item_id=1",
                                      "[+] Ingested: Example Threat Blog"}));
  // Skipped entries are reported on standard error along with the feed URL. The '|' line has two
  // spaces before feed=.
  EXPECT_THAT(first.err_lines(), Contains("[!] entry without link in " + feed_url));
  EXPECT_THAT(first.err_lines(),
              Contains("[!] bad url candidate (has '|'): " + piped + "  feed=" + feed_url));
  // The log holds the feed and then the good article, in that order and nothing more, so neither
  // skipped entry reached the server.
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/feed.atom", "/posts/loader"}));

  {
    auto conn = open_db();
    auto row = conn.prepare(
        "SELECT item_url, source, source_url, author, country, confidence, published_at "
        "FROM items");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column_text(0), article);
    EXPECT_EQ(row.column_text(1), "Example Threat Blog");
    EXPECT_EQ(row.column_text(2), feed_url);
    EXPECT_EQ(row.column_text(3), "Ann Analyst");
    // The country column holds an empty string rather than no value.
    EXPECT_EQ(row.column_optional_text(4), std::optional<std::string>(""));
    EXPECT_EQ(row.column_text(5), "Medium");
    // 12:15:30 at +02:00 is stored as 10:15:30 at +00:00, so the time is kept in UTC.
    EXPECT_EQ(row.column_text(6), "2024-05-01T10:15:30+00:00");
    EXPECT_FALSE(row.step());
    EXPECT_EQ(testing::query_texts(conn, "SELECT value FROM iocs ORDER BY value"),
              (std::vector<std::string>{"45.33.32.156", kMd5, kSha256}));
    EXPECT_EQ(testing::query_texts(conn, "SELECT kind || ':' || name FROM artifacts"),
              std::vector<std::string>{"snort:Loader beacon"});
  }

  // Running again over the same feed prints no artifact line. The counts below match the first run
  // (one item, three indicators, one artifact), so the entry is not stored twice.
  const auto second = ingest(feed_url);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out_lines(), std::vector<std::string>{"[+] Ingested: Example Threat Blog"});
  EXPECT_EQ(count("items"), 1);
  EXPECT_EQ(count("iocs"), 3);
  EXPECT_EQ(count("artifacts"), 1);
}

// Each case fails on the feed itself: a 500 answer, an HTML page that is no feed, and an answer
// held past the one-second limit set by --timeout before the command. Every run exits 1 and prints
// no Ingested line, and no item is stored.
TEST_F(IngestSingleFeed, FeedFailuresEndTheRunWithoutRows) {
  server.answer("/500", {.status = 500, .body = "oops"});
  server.answer("/html", {.body = "<html><body><p>Not a feed</p></body></html>",
                          .content_type = "text/html"});
  server.answer("/slow", {.body = "<rss><channel><title>t</title></channel></rss>",
                          .content_type = "application/rss+xml",
                          .held = true});  // past the time limit
  struct Case {
    const char* path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/500", "Error: HTTP 500 Internal Server Error for " + server.url("/500")},
      {"/html", "Error: " + server.url("/html") +
                    " is not a feed (RSS, Atom or JSON Feed)\n\nCaused by:\n    0: parse failed\n"},
      {"/slow", "Error: request timed out"},
  };
  for (const auto& c : cases) {
    const auto run = ingest(server.url(c.path), {"--timeout", "1"});
    EXPECT_EQ(run.status, 1) << c.path;
    EXPECT_THAT(run.err, HasSubstr(c.error)) << c.path;
    EXPECT_THAT(run.out, Not(HasSubstr("[+] Ingested"))) << c.path;
  }
  EXPECT_EQ(count("items"), 0);
}

// A feed cut inside an entry stores the entries it closed and ends the run
// as cut short; the entry it was cut inside of, its link perhaps cut too,
// is neither fetched nor stored.
TEST_F(IngestSingleFeed, AFeedCutInsideAnEntryStoresOnlyItsWholeEntries) {
  // /tw is answered too, so a request for the link cut after "/tw" would succeed and show in the
  // log; the test checks that it never comes.
  server.answer("/one", {.body = article_html(), .content_type = "text/html"});
  server.answer("/two", {.body = article_html(), .content_type = "text/html"});
  server.answer("/tw", {.body = article_html(), .content_type = "text/html"});
  const std::string rss =
      "<rss version=\"2.0\"><channel><title>Cut</title><item><title>one</title>"
      "<link>" +
      server.url("/one") + "</link></item><item><title>two</title><link>" + server.url("/two") +
      "</link></item></channel></rss>";
  const std::string atom =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Cut</title><entry>"
      "<title>one</title><link href=\"" +
      server.url("/one") + "\"/></entry><entry><title>two</title><link href=\"" +
      server.url("/two") + "\"/></entry></feed>";
  // Worked cuts: rss.find("/two</link>") + 3 keeps the text up to "/tw", so the second item ends
  // inside its link. rfind("</item>") drops only the second item's closing tag. The Atom cut drops
  // the last </entry>. In each case the first entry is whole.
  const struct {
    const char* name;
    std::string body;
    std::string element;  // the outermost element left open
  } cuts[] = {
      {"RSS inside the link", rss.substr(0, rss.find("/two</link>") + 3), "rss"},
      {"RSS before the end tag", rss.substr(0, rss.rfind("</item>")), "rss"},
      {"Atom after the link", atom.substr(0, atom.rfind("</entry>")), "feed"},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    // Removing the database and its WAL and shared-memory files gives every case an empty store,
    // so the one-row check sees only this case's item.
    for (const char* file : {"ti.db", "ti.db-wal", "ti.db-shm"}) {
      std::filesystem::remove(box.work_dir() / file);
    }
    server.answer("/cut.xml", {.body = cut.body, .content_type = "application/rss+xml"});
    const auto run = ingest(server.url("/cut.xml"));
    EXPECT_EQ(run.status, 1);
    // The error names the outermost element still open: rss for the two RSS cuts, feed for the
    // Atom cut.
    EXPECT_THAT(run.err, HasSubstr("the feed is cut short: the document ends before its <" +
                                   cut.element + "> is closed"));
    auto conn = open_db();
    EXPECT_EQ(testing::query_texts(conn, "SELECT item_url FROM items"),
              std::vector<std::string>{server.url("/one")});
  }
  // Checked after all three cases: neither the whole link nor the cut link of the second entry was
  // ever requested.
  EXPECT_TRUE(server.requests_to("/two").empty());
  EXPECT_TRUE(server.requests_to("/tw").empty());
}

// Each of the four items fails its article in a different way: /gone is not answered and gets a
// 404, /slow is held past the limit, /empty has no body, and /scripts holds only a script. The run
// still exits 0 and stores nothing.
TEST_F(IngestSingleFeed, ArticleFailuresSkipTheirEntries) {
  const std::string feed_url = server.url("/feed.rss");
  const auto item = [&](const char* path) {
    return "<item><title>t</title><link>" + server.url(path) + "</link></item>";
  };
  server.answer("/feed.rss",
                {.body = "<rss version=\"2.0\"><channel>" + item("/gone") + item("/slow") +
                         item("/empty") + item("/scripts") + "</channel></rss>",
                 .content_type = "application/rss+xml"});
  // Held past the time limit.
  server.answer("/slow", {.body = article_html(), .content_type = "text/html", .held = true});
  server.answer("/empty", {.body = "", .content_type = "text/html"});
  server.answer("/scripts", {.body = "<html><body><script>var a = 1;</script></body></html>",
                             .content_type = "text/html"});

  const auto run = ingest(feed_url, {"--timeout", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto gone = server.url("/gone");
  const auto slow = server.url("/slow");
  const auto lines = run.err_lines();
  // Only the last six lines of standard error are compared, so other messages may come before
  // them. A failed fetch gives two lines, the failure and then an empty html skip, which is why
  // /gone and /slow each take two.
  ASSERT_GE(lines.size(), 6u) << run.err;
  const std::vector<std::string> tail(lines.end() - 6, lines.end());
  EXPECT_EQ(tail[0], "[!] bad status: " + gone + " -> HTTP 404 Not Found for " + gone);
  EXPECT_EQ(tail[1], "[!] empty html, skipping: " + gone);
  EXPECT_THAT(tail[2], HasSubstr("[!] fetch failed: " + slow + " -> request timed out"));
  EXPECT_EQ(tail[3], "[!] empty html, skipping: " + slow);
  EXPECT_EQ(tail[4], "[!] empty html, skipping: " + server.url("/empty"));
  EXPECT_EQ(tail[5], "[!] no extractable content, skipping: " + server.url("/scripts"));
  // The channel has no title, so the Ingested line names the feed URL instead.
  EXPECT_EQ(run.out, "[+] Ingested: " + feed_url + "\n");
  EXPECT_EQ(count("items"), 0);
  EXPECT_EQ(count("iocs"), 0);
}

// A store failure is reported; the lookup of the missing row then ends the run.
TEST_F(IngestSingleFeed, FailedStoreEndsTheRunAtTheLookup) {
  {
    // The schema is made ahead of the run, and a trigger aborts every insert into items with the
    // message refused. The connection closes at the end of the block, before the program runs.
    auto conn = open_db();
    db::ensure_schema(conn);
    conn.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON items BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  const std::string feed_url = server.url("/feed.rss");
  // Two items, of which only /a is answered. /b is never requested because the run ends at the
  // first entry.
  server.answer("/feed.rss", {.body = "<rss version=\"2.0\"><channel><title>T</title><item><link>" +
                                      server.url("/a") + "</link></item><item><link>" +
                                      server.url("/b") + "</link></item></channel></rss>",
                              .content_type = "application/rss+xml"});
  server.answer("/a", {.body = article_html(), .content_type = "text/html"});

  const auto run = ingest(feed_url);
  EXPECT_EQ(run.status, 1);
  // The failed store is reported first. Looking the item up by URL then finds no row, which ends
  // the run with status 1 and nothing on standard output.
  EXPECT_THAT(run.err_lines(), Contains("[!] upsert failed: refused"));
  EXPECT_THAT(run.err, HasSubstr("Error: no item with URL " + server.url("/a")));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(server.requests_to("/b").empty());
  EXPECT_EQ(count("items"), 0);
  EXPECT_EQ(count("iocs"), 0);
}

}  // namespace
}  // namespace zelvo

// The per-feed task on its own: the source name, the task's end states and
// the entry filter of the windowed variant.

#include "ingest/feed_run/feed_task.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "common/core/runtime.hpp"
#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The parser's limit on open elements.
constexpr std::size_t kMaxXmlDepthForTest = 100'000;

// feed_source keeps a plain title as it is. With no title, the feed URL's host decides. A title
// starting with lowercase http is read as a URL: if it parses, its own host decides, otherwise the
// feed URL's host does. A host ending in the suffix gives the fixed name, else the title or URL
// itself.
TEST(FeedSource, TitleElseUrlAndTheMagazineRule) {
  struct Case {
    std::optional<std::string> title;
    std::string feed_url;
    std::string expected;
  };
  const std::string suffix = "mag.example";
  const Case cases[] = {
      {"Plain Title", "https://news.mag.example/feed", "Plain Title"},
      {std::nullopt, "https://other.example/feed", "https://other.example/feed"},
      {std::nullopt, "https://news.mag.example/feed", "The Magazine"},
      {std::nullopt, "https://xmag.example/feed", "The Magazine"},  // plain suffix test
      {"https://www.mag.example/", "https://other.example/feed", "The Magazine"},
      // A title that starts with "http" but does not parse: the feed URL decides.
      {"http headlines", "https://mag.example/rss", "The Magazine"},
      {"http headlines", "https://other.example/rss", "http headlines"},
      // A title URL that parses wins over the feed URL.
      {"https://other.example/", "https://mag.example/rss", "https://other.example/"},
      {"HTTPS://www.mag.example/", "https://mag.example/rss", "HTTPS://www.mag.example/"},
      {"http", "https://mag.example/rss", "The Magazine"},
      {"htt", "https://mag.example/rss", "htt"},  // shorter than 4 bytes: never tested
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.value_or("(none)") + " " + c.feed_url);
    EXPECT_EQ(feed_source(c.title, c.feed_url, suffix, "The Magazine"), c.expected);
  }
}

// Every test gets a fresh temp folder, so ti.db starts absent. It also gets a fixed now of
// 2024-05-02T12:00Z, so the windowed variant sees the same window on every run.
class FeedTaskTest : public ::testing::Test {
 protected:
  FeedTaskInput input(const std::string& path) const {
    return {.feed_url = server_.url(path),
            .db_path = (folder_ / "ti.db").string(),
            .client = client_,
            .source_meta = {},
            .now = *parse_rfc3339("2024-05-02T12:00:00Z")};
  }

  std::vector<std::string> lines(const std::ostringstream& stream) const {
    std::vector<std::string> result;
    std::istringstream in(stream.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  // A new connection reads what the task committed. Ordering by URL keeps the comparison free of
  // insert order.
  std::vector<std::string> stored_urls() const {
    auto conn = db::Connection::open(folder_ / "ti.db");
    return testing::query_texts(conn, "SELECT item_url FROM items ORDER BY item_url");
  }

  // Members are built in declaration order and destroyed in reverse, so runtime_ outlives the
  // server, client and streams declared after it.
  Runtime runtime_{2};
  test::HttpServer server_;
  testing::TempFolder folder_;
  std::shared_ptr<const http::Client> client_ = std::make_shared<const http::Client>(
      http::ClientOptions{.user_agent = "zelvo-test", .timeout = std::chrono::seconds(10)});
  std::ostringstream out_, err_;
  LineWriter progress_{out_};
  const SkipReporter skips_{err_};
  // Progress lines go to out_ and skip reports to err_, so each test can check the two streams
  // apart.
  const FeedOutput output_{.progress = progress_, .skips = skips_};
};

// With no channel title, the final line names the feed by its URL.
TEST_F(FeedTaskTest, EmptyFeedPrintsOnlyTheFinalLine) {
  server_.answer("/rss", {.body = "<rss version=\"2.0\"><channel></channel></rss>"});
  ingest_one_feed(input("/rss"), output_);
  EXPECT_THAT(lines(out_), ElementsAre("[ingest-all] " + server_.url("/rss")));
  EXPECT_THAT(lines(err_), IsEmpty());
}

// The entry's guid tag:1 is no http URL, so the entry has no link at all. It is reported and
// counted, nothing is stored, and the final line still follows.
TEST_F(FeedTaskTest, EntryWithoutLinkIsReportedAndSkipped) {
  server_.answer("/rss", {.body = "<rss version=\"2.0\"><channel><title>T</title>"
                                  "<item><title>no link</title><guid>tag:1</guid></item>"
                                  "</channel></rss>"});
  ingest_one_feed(input("/rss"), output_);
  EXPECT_THAT(lines(err_), ElementsAre("[!] entry without link in " + server_.url("/rss")));
  EXPECT_THAT(lines(out_), ElementsAre("[ingest-all] T"));
  EXPECT_EQ(skips_.count("entry without link"), 1u);
  EXPECT_THAT(stored_urls(), IsEmpty());
}

TEST_F(FeedTaskTest, RelativeLinksAreResolvedAndEntriesLostToALimitReported) {
  std::string deep;
  // This builds kMaxXmlDepthForTest + 1 nested elements, one past the parser's limit, opened
  // inside the second item. That entry and any after it are lost while the first is kept.
  for (std::size_t i = 0; i <= kMaxXmlDepthForTest; ++i) deep += "<x>";
  server_.answer("/blog/feed", {.body = "<rss version=\"2.0\"><channel><title>T</title>"
                                        "<item><title>one</title><link>post-1</link></item>"
                                        "<item><title>deep</title><link>post-2</link>" +
                                        deep + "</channel></rss>"});
  // Only post-1 is served. The relative link resolves against /blog/feed to /blog/post-1. post-2
  // is never fetched, since no bad status line appears for it.
  server_.answer("/blog/post-1", {.body = "<html><body><p>Post one</p></body></html>",
                                  .content_type = "text/html"});
  ingest_one_feed(input("/blog/feed"), output_);
  EXPECT_THAT(stored_urls(), ElementsAre(server_.url("/blog/post-1")));
  EXPECT_THAT(lines(err_),
              ElementsAre("[!] entry dropped by a parser limit in " + server_.url("/blog/feed") +
                          ": entry 2 and any after it: nesting deeper "
                          "than 100000 elements"));
  EXPECT_THAT(lines(out_), ElementsAre("[ingest-all] T"));
}

TEST_F(FeedTaskTest, UnopenableDatabaseEndsTheTaskWithoutTheFinalLine) {
  server_.answer("/rss",
                 {.body = "<rss version=\"2.0\"><channel><title>T</title></channel></rss>"});
  auto task = input("/rss");
  // The folder missing is never created, so opening the database fails before any entry, and the
  // task ends without its progress line.
  task.db_path = (folder_ / "missing" / "ti.db").string();
  ingest_one_feed_windowed(task, yesterday_window(task.now), output_);
  ASSERT_EQ(lines(err_).size(), 1u);
  EXPECT_TRUE(lines(err_)[0].starts_with("[ingest] SQLite open failed for " + task.db_path + ": "))
      << err_.str();
  EXPECT_THAT(lines(out_), IsEmpty());
}

TEST_F(FeedTaskTest, WindowTakesThePublishedTimeElseTheUpdatedTime) {
  const auto entry = [&](const std::string& path, const std::string& times) {
    return "<entry><id>" + server_.url(path) + "</id><link href=\"" + server_.url(path) + "\"/>" +
           times + "</entry>";
  };
  // Traced against the day before now, 2024-05-01: /start at its first instant is in, and /end at
  // the next midnight is out. /updated-only is in by its updated time. /published-outside is out
  // because its published time is used even though updated falls inside. /no-time is out.
  server_.answer("/atom",
                 {.body = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>W</title>" +
                          entry("/start", "<published>2024-05-01T00:00:00Z</published>") +
                          entry("/end", "<published>2024-05-02T00:00:00Z</published>") +
                          entry("/updated-only", "<updated>2024-05-01T18:00:00Z</updated>") +
                          entry("/published-outside",
                                "<published>2024-04-30T18:00:00Z</published>"
                                "<updated>2024-05-01T18:00:00Z</updated>") +
                          entry("/no-time", "") + "</feed>"});
  const auto task = input("/atom");
  ingest_one_feed_windowed(task, yesterday_window(task.now), output_);
  // The windowed variant prefixes its progress line with [ingest] rather than [ingest-all].
  EXPECT_THAT(lines(out_), ElementsAre("[ingest] W"));
  // Pages answer 404: reported, yet the entries in the window are stored.
  EXPECT_THAT(lines(err_),
              ElementsAre("[!] bad status: " + server_.url("/start") + " -> 404 Not Found",
                          "[!] bad status: " + server_.url("/updated-only") + " -> 404 Not Found"));
  EXPECT_THAT(stored_urls(), ElementsAre(server_.url("/start"), server_.url("/updated-only")));
}

// The entries of one feed land in one group of the writer. An entry whose
// store fails, one whose tagging fails and one whose rules fail are each
// reported as before; the others of the group are stored with their
// indicators, and the closing line follows the entries.
TEST_F(FeedTaskTest, FailuresInsideAGroupSkipOnlyTheirEntry) {
  {
    // The connection is scoped so it closes before the task opens the same file. The triggers make
    // three kinds of insert fail: an item titled poison, the tag of CVE-2024-9999, and every
    // artifact row.
    auto conn = db::Connection::open(folder_ / "ti.db");
    db::ensure_schema(conn);
    conn.exec(
        "CREATE TRIGGER refuse_item BEFORE INSERT ON items WHEN NEW.title = 'poison' "
        "BEGIN SELECT RAISE(ABORT, 'poisoned entry'); END;"
        "CREATE TRIGGER refuse_tag BEFORE INSERT ON item_cves WHEN NEW.cve = 'CVE-2024-9999' "
        "BEGIN SELECT RAISE(ABORT, 'tag refused'); END;"
        "CREATE TRIGGER refuse_rule BEFORE INSERT ON artifacts "
        "BEGIN SELECT RAISE(ABORT, 'rule refused'); END;");
  }
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"first", "Beacon at 45.33.1.1 seen."},
      {"poison", "Beacon at 45.33.2.1 seen."},
      {"tagged", "CVE-2024-9999 exploited from 45.33.3.1."},
      {"ruled", "alert tcp any any -> any 80 (msg:\"demo\"; sid:1;) from 45.33.4.1"},
      {"last", "Beacon at 45.33.5.1 seen."}};
  std::string items;
  for (const auto& [title, text] : entries) {
    items +=
        "<item><title>" + title + "</title><link>" + server_.url("/" + title) + "</link></item>";
    server_.answer("/" + title, {.body = "<html><body><pre>" + text + "</pre></body></html>",
                                 .content_type = "text/html"});
  }
  server_.answer("/rss", {.body = "<rss version=\"2.0\"><channel><title>G</title>" + items +
                                  "</channel></rss>"});
  ingest_one_feed(input("/rss"), output_);

  auto conn = db::Connection::open(folder_ / "ti.db");
  // The ids are looked up after the run because the tagging and rules messages name the stored
  // item_id.
  const auto id_of = [&](const std::string& title) {
    return std::to_string(
        testing::query_int(conn, "SELECT id FROM items WHERE title = '" + title + "'"));
  };
  EXPECT_THAT(
      lines(err_),
      ElementsAre("[ingest-all] upsert failed: poisoned entry",
                  "[!] tagging failed for item_id=" + id_of("tagged") + ": tag refused",
                  "[rules] extraction failed item_id=" + id_of("ruled") + ": rule refused"));
  EXPECT_THAT(lines(out_), ElementsAre("[ingest-all] G"));
  EXPECT_THAT(testing::query_texts(conn, "SELECT title FROM items ORDER BY id"),
              ElementsAre("first", "tagged", "ruled", "last"));
  EXPECT_THAT(testing::query_texts(conn, "SELECT value FROM iocs ORDER BY value"),
              ElementsAre("45.33.1.1", "45.33.3.1", "45.33.4.1", "45.33.5.1"));
  EXPECT_EQ(skips_.count("upsert failed"), 1u);
  EXPECT_EQ(skips_.count("tagging failed"), 1u);
}

}  // namespace
}  // namespace zelvo::ingest

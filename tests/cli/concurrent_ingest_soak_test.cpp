// Many feeds ingested by two processes at once on one database: 50 local
// feeds of 40 entries each at --concurrency 16. Every entry is stored exactly
// once with its one indicator, no write is lost to a lock, and a third run
// afterwards adds nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "local_feeds.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// 2000 entries in all. Each is expected once in items and once, as an ip indicator, in iocs.
constexpr int kFeeds = 50;
constexpr int kEntriesPerFeed = 40;
constexpr int kEntries = kFeeds * kEntriesPerFeed;

// One page per entry, each with its own public address as its indicator.
std::string page_html(int feed, int entry) {
  // The address is 45.33.<feed>.<entry+1>, so feed 3, entry 0 gives 45.33.3.1. With feeds 0 to 49
  // and entries 0 to 39, every page names an address of its own, which lets the indicator count
  // equal kEntries.
  return test::article_page_html("Report " + std::to_string(feed) + "-" + std::to_string(entry),
                                 "The server at 45.33." + std::to_string(feed) + "." +
                                     std::to_string(entry + 1) + " answered.");
}

class ConcurrentIngestSoak : public ::testing::Test {
 protected:
  // No feeds.yaml is added here: write_feed_list writes the feed list once all 50 feed URLs are
  // known.
  void SetUp() override {
    box.add_config("sources.yaml", "meta: {}\n");
    box.add_config("attack_map.yaml",
                   "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n");
    std::vector<std::string> feeds;
    for (int feed = 0; feed < kFeeds; ++feed) {
      std::string items;
      for (int entry = 0; entry < kEntriesPerFeed; ++entry) {
        // Each entry page is served before its feed, and the feed's RSS item links to the page
        // through that feed's own host URL.
        const std::string page = page_path(feed, entry);
        server.answer(page, {.body = page_html(feed, entry), .content_type = "text/html"});
        items += test::recent_rss_item(
            "Entry " + std::to_string(feed) + "-" + std::to_string(entry), host_url(feed, page));
      }
      const std::string path = "/feed" + std::to_string(feed);
      server.answer(path, {.body = test::rss_document("Feed " + std::to_string(feed), items),
                           .content_type = "application/rss+xml"});
      feeds.push_back(host_url(feed, path));
    }
    box.write_feed_list(feeds);
  }

  static std::string page_path(int feed, int entry) {
    return "/f" + std::to_string(feed) + "/e" + std::to_string(entry);
  }
  std::string host_url(int feed, const std::string& path) const {
    return test::feed_host_url(server, feed, path);
  }
  test::RunResult ingest() const { return box.run({"ingest", "--concurrency", "16"}); }

  // Counts only the soak's pages. The pattern matches URLs on a .localhost host with an /f…/e…
  // path, so other rows cannot change the total.
  std::int64_t stored_entries() const {
    return box.query_int("SELECT COUNT(*) FROM items WHERE item_url LIKE '%.localhost:%/f%/e%'");
  }
  // This equals stored_entries only when neither racing process stored an entry URL a second time.
  std::int64_t distinct_entries() const {
    return box.query_int(
        "SELECT COUNT(DISTINCT item_url) FROM items WHERE item_url LIKE '%.localhost:%/f%/e%'");
  }
  std::int64_t indicators() const {
    return box.query_int("SELECT COUNT(*) FROM iocs WHERE type = 'ip' AND value LIKE '45.33.%'");
  }

  test::HttpServer server;
  test::Sandbox box;
};

// A run counts as clean when it exits 0 and its standard error has no lock or failure message.
void expect_clean_run(const test::RunResult& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("database is locked")));
  EXPECT_THAT(run.err, Not(HasSubstr("upsert failed")));
  EXPECT_THAT(run.err, Not(HasSubstr("failed")));
}

TEST_F(ConcurrentIngestSoak, TwoProcessesStoreEveryEntryOnceAndAThirdAddsNothing) {
  // Both processes start at once on the same database, so their writes overlap.
  auto first = std::async(std::launch::async, [&] { return ingest(); });
  auto second = std::async(std::launch::async, [&] { return ingest(); });
  for (const auto& run : {first.get(), second.get()}) {
    expect_clean_run(run);
    // Feed 49 is the last of the 50, so each process is expected to report it.
    EXPECT_THAT(run.out, HasSubstr("[ingest-all] Feed 49"));
  }
  EXPECT_EQ(stored_entries(), kEntries);
  EXPECT_EQ(distinct_entries(), kEntries);
  EXPECT_EQ(indicators(), kEntries);
  // No indicator may point at an item id that is not stored.
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM iocs WHERE item_id NOT IN (SELECT id FROM items)"),
            0);
  // These are totals over all rows after the two concurrent runs, kept for comparison with a third
  // run.
  const std::int64_t items_before = box.query_int("SELECT COUNT(*) FROM items");
  const std::int64_t rows_before = box.query_int("SELECT COUNT(*) FROM iocs");

  // The third run reads the same feeds again. The totals must not move, and each entry keeps
  // exactly one indicator.
  expect_clean_run(ingest());
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM items"), items_before);
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM iocs"), rows_before);
  EXPECT_EQ(indicators(), kEntries);
}

}  // namespace
}  // namespace zelvo

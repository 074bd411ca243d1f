// Ingestion and retention on one database at the same time, as the desktop
// console and auto-export run them: two `ingest` processes and a `retain`
// that runs again and again over a database of 20,000 items. No entry may be
// lost to a lock, and a database that cannot be written must end the run with
// an error instead of a success.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "local_feeds.hpp"
#include "support/aged_items.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// 8 feeds of 500 entries give 4,000 distinct article URLs, the count expected after both ingests.
constexpr int kFeeds = 8;
constexpr int kEntriesPerFeed = 500;
// After retention, half of these remain (10,000), and a quarter of the original count (5,000) are
// junk.
constexpr int kStoredItems = 20000;

std::string page_html(int feed, int entry) {
  return test::article_page_html("Report " + std::to_string(feed) + "-" + std::to_string(entry));
}

class SharedDatabaseSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    box.add_config("attack_map.yaml",
                   "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n");
    // Every entry URL uses the path /page with its own query string. One answer is registered for
    // that path, built from feed 0, entry 0.
    server.answer("/page", {.body = page_html(0, 0), .content_type = "text/html"});
    std::vector<std::string> feeds;
    for (int feed = 0; feed < kFeeds; ++feed) {
      std::string items;
      for (int entry = 0; entry < kEntriesPerFeed; ++entry) {
        items += test::recent_rss_item("Entry " + std::to_string(entry), page_url(feed, entry));
      }
      const std::string path = "/feed" + std::to_string(feed);
      server.answer(path, {.body = test::rss_document("Feed " + std::to_string(feed), items),
                           .content_type = "application/rss+xml"});
      // Each feed gets its own host URL from feed_host_url, and the collected list is written as
      // the sandbox's feed list.
      feeds.push_back(host_url(feed, path));
    }
    box.write_feed_list(feeds);
    fill_database();
  }

  std::string host_url(int feed, const std::string& path) const {
    return test::feed_host_url(server, feed, path);
  }
  std::string page_url(int feed, int entry) const {
    return host_url(feed, "/page?f=" + std::to_string(feed) + "&e=" + std::to_string(entry));
  }

  // 20,000 stored items: half deleted by the first retention, a quarter
  // marked, a quarter new.
  void fill_database() {
    // A connection opened only to seed the file before any program runs.
    auto conn = db::Connection::open(box.work_dir() / "ti.db");
    db::ensure_schema(conn);
    testing::store_aged_items(conn, kStoredItems, "old");
  }

  test::HttpServer server;
  test::Sandbox box;
};

TEST_F(SharedDatabaseSoak, TwoIngestsAndALoopingRetainLoseNoEntry) {
  std::atomic<bool> ingesting{true};
  auto retain_loop = std::async(std::launch::async, [&] {
    std::vector<test::RunResult> runs;
    // The do-while runs retain at least once, even if both ingests end first, and keeps starting
    // it again until ingesting is cleared.
    do {
      runs.push_back(box.run({"retain"}));
    } while (ingesting);
    return runs;
  });
  auto first = std::async(std::launch::async, [&] { return box.run({"ingest"}); });
  auto second = std::async(std::launch::async, [&] { return box.run({"ingest"}); });
  // get() waits for both ingests; only then does the flag drop, so retain runs overlap the whole
  // ingestion.
  const auto ingests = std::vector<test::RunResult>{first.get(), second.get()};
  ingesting = false;
  const auto retains = retain_loop.get();

  for (const auto& run : ingests) {
    EXPECT_EQ(run.status, 0) << run.err;
    // Even with exit status 0, no lock error or failed upsert may appear on standard error.
    EXPECT_THAT(run.err, Not(HasSubstr("database is locked")));
    EXPECT_THAT(run.err, Not(HasSubstr("upsert failed")));
    // Each ingest run must report the last of the eight feeds.
    EXPECT_THAT(run.out, HasSubstr("[ingest-all] Feed 7"));
  }
  EXPECT_GE(retains.size(), 1u);
  for (const auto& run : retains) EXPECT_EQ(run.status, 0) << run.err;

  // Exactly one row per entry: a lost entry would lower the count and a duplicate from the two
  // ingests would raise it.
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM items WHERE item_url LIKE '%/page?f=%'"),
            kFeeds * kEntriesPerFeed);
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM items WHERE source = 'old'"), kStoredItems / 2);
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM items WHERE source = 'old' AND is_junk = 1"),
            kStoredItems / 4);
  // No IOC row may point at a deleted item.
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM iocs WHERE item_id NOT IN (SELECT id FROM items)"),
            0);
}

TEST_F(SharedDatabaseSoak, AReadOnlyDatabaseEndsTheRunWithItsCause) {
  // The SQLite URI mode=ro opens the file read-only, so the first write fails.
  const auto run = box.run({"--db", "file:ti.db?mode=ro", "ingest"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Error: storing entries in the database file:ti.db?mode=ro "
                                 "failed; the run stopped"));
  EXPECT_THAT(run.err, HasSubstr("attempt to write a readonly database"));
  EXPECT_THAT(run.err, Not(HasSubstr("upsert failed")));
  // No stats block is printed after the failure, and no entry is stored.
  EXPECT_THAT(run.out, Not(HasSubstr("TI Stats")));
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM items WHERE item_url LIKE '%/page?f=%'"), 0);
}

}  // namespace
}  // namespace zelvo

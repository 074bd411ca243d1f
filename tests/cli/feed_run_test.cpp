// `ingest` and `ingest-yesterday-only` run by the built program against a
// local HTTP server: what lands in the database and what is reported.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "common/time/time_text.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kAttackMap =
    "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n";

// An article of well over 60 words with indicators, a CVE, a family name and
// a Snort rule.
std::string article_page(const std::string& title, const std::string& ip) {
  return "<html><head><title>" + title + "</title></head><body><article><h1>" + title +
         "</h1><p>Researchers observed a new intrusion campaign that abused edge devices "
         "through CVE-2024-3400 before deploying the DarkGateLoader payload on hosts inside "
         "the victim networks. The operators staged their tooling on the server " +
         ip +
         " and used the domain malicious-update.net for command and control traffic over "
         "several weeks. Defenders should review firewall logs, hunt for the hash "
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 and apply the "
         "vendor fixes without delay because exploitation continues across many sectors and "
         "regions this month.</p><p>alert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"DarkGate "
         "beacon " +
         title +
         "\"; sid:1000001; rev:1;)</p>"
         "</article></body></html>";
}

std::string rss_feed(const std::string& title, const std::vector<std::string>& links) {
  std::string items;
  for (std::size_t i = 0; i < links.size(); ++i) {
    items += "<item><title>Post " + std::to_string(i + 1) + "</title><link>" + links[i] +
             "</link><pubDate>Tue, 14 May 2024 08:00:00 GMT</pubDate></item>";
  }
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title + "</title>" +
         items + "</channel></rss>";
}

std::string atom_feed(const std::string& title, const std::string& link,
                      const std::string& published) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><feed "
         "xmlns=\"http://www.w3.org/2005/Atom\"><title>" +
         title + "</title><id>urn:feed</id><entry><title>Entry</title><id>" + link +
         "</id><link rel=\"alternate\" href=\"" + link + "\"/><published>" + published +
         "</published><updated>" + published + "</updated></entry></feed>";
}

// The item ids of the "[rules] item_id=N added=M" lines: entries the run
// reported stored.
std::vector<std::string> reported_items(const test::RunResult& run) {
  std::vector<std::string> ids;
  for (const std::string& line : run.out_lines()) {
    if (!line.starts_with("[rules] item_id=")) continue;
    const std::string rest = line.substr(std::string_view("[rules] item_id=").size());
    ids.push_back(rest.substr(0, rest.find(' ')));
  }
  return ids;
}

bool wait_for_file(const std::filesystem::path& path) {
  for (int tries = 0; tries < 12000; ++tries) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class FeedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    box.add_config("attack_map.yaml", kAttackMap);
    box.write_file("feeds.yaml", "feeds: []\n");
  }

  // "http://<name>.localhost:<port><path>": a host of its own on the one server.
  std::string url(const std::string& name, const std::string& path) const {
    return "http://" + name + ".localhost:" + std::to_string(server.port()) + path;
  }

  // Feeds "a", "b" and "c" of `entries` pages each, listed in feeds.yaml.
  void serve_three_feeds(int entries) {
    std::vector<std::string> feeds;
    for (const std::string feed : {"a", "b", "c"}) {
      std::vector<std::string> links;
      for (int n = 0; n < entries; ++n) {
        const std::string path = "/" + feed + std::to_string(n);
        links.push_back(url("blog", path));
        server.answer(path, {.body = article_page(feed + std::to_string(n), "185.220.101.5"),
                             .content_type = "text/html"});
      }
      server.answer("/" + feed, {.body = rss_feed("Feed " + feed, links),
                                 .content_type = "application/rss+xml"});
      feeds.push_back(url("feeds", "/" + feed));
    }
    box.write_feed_list(feeds);
  }

  // Runs `run` on a thread of its own with the test build's group gate in
  // the folder `gate_name`: once the writer committed its first group,
  // `at_gate` runs (false: it could not do its part), then the writer goes
  // on. Whether the gate and `at_gate` were both reached, and the run.
  struct GatedRun {
    bool reached = false;
    test::RunResult run;
  };
  GatedRun run_through_gate(const std::string& gate_name,
                            const std::function<test::RunResult()>& run,
                            const std::function<bool()>& at_gate) {
    const std::filesystem::path gate = box.root() / gate_name;
    std::filesystem::create_directories(gate);
    box.set_env("ZELVO_TEST_INGEST_GROUP_GATE", gate.string());
    GatedRun gated;
    std::thread running([&] { gated.run = run(); });
    gated.reached = wait_for_file(gate / "committed");
    gated.reached = at_gate() && gated.reached;
    test::write_text_file((gate / "go").string(), "");
    running.join();
    return gated;
  }

  test::HttpServer server;
  test::Sandbox box;
};

// The database the run stored into before it was moved, whole, and holding
// every entry the run reported stored.
void expect_whole_with_reported_entries(const std::filesystem::path& moved_path,
                                        const test::RunResult& run, const std::string& name) {
  db::Connection moved = db::Connection::open_existing(moved_path);
  EXPECT_EQ(testing::query_texts(moved, "PRAGMA integrity_check"), std::vector<std::string>{"ok"})
      << name;
  EXPECT_GE(testing::query_int(moved, "SELECT count(*) FROM items WHERE source LIKE 'Feed %'"), 1)
      << name;
  for (const std::string& id : reported_items(run)) {
    EXPECT_EQ(testing::query_int(moved, "SELECT count(*) FROM items WHERE id = " + id), 1)
        << name << " " << id;
  }
}

TEST_F(FeedRun, TwoFeedsLandWithMetadataIndicatorsTagsAndRules) {
  server.answer("/rss", {.body = rss_feed("Example Security Blog",
                                          {url("blog", "/one"), url("blog", "/two")}),
                         .content_type = "application/rss+xml"});
  server.answer("/atom", {.body = atom_feed("Vendor Threat Research", url("vendor", "/three"),
                                            "2024-05-14T09:00:00Z"),
                          .content_type = "application/atom+xml"});
  server.answer("/one",
                {.body = article_page("One", "185.220.101.5"), .content_type = "text/html"});
  server.answer("/two",
                {.body = article_page("Two", "185.220.101.6"), .content_type = "text/html"});
  server.answer("/three",
                {.body = article_page("Three", "185.220.101.7"), .content_type = "text/html"});
  box.write_feed_list({url("feeds", "/rss"), url("atom", "/atom")});
  box.write_file("sources.yaml",
                 "meta:\n"
                 "  feeds.localhost: {country: US, confidence: high}\n"
                 "  atom.localhost: {country: DE, confidence: lo}\n");

  const auto run = box.run({"ingest", "--concurrency", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, StartsWith("[feeds] loaded: 2 unique | dropped exact dupes: 0 | "
                                  "dropped host/path dupes: 0\n"));
  EXPECT_THAT(run.out_lines(), Contains("[ingest-all] Example Security Blog"));
  EXPECT_THAT(run.out_lines(), Contains("[ingest-all] Vendor Threat Research"));
  EXPECT_THAT(run.out, HasSubstr("[+] TI Stats (last 14 days, by ingestion time)\n"
                                 " - Articles ingested: 3\n"));

  EXPECT_EQ(
      box.query_texts("SELECT source || '|' || country || '|' || confidence FROM items "
                      "ORDER BY item_url"),
      (std::vector<std::string>{"Example Security Blog|US|High", "Example Security Blog|US|High",
                                "Vendor Threat Research|DE|Low"}));
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM iocs WHERE type = 'ip'"), 3);
  EXPECT_EQ(
      box.query_int("SELECT COUNT(DISTINCT item_id) FROM item_cves WHERE cve = 'CVE-2024-3400'"),
      3);
  EXPECT_EQ(box.query_int("SELECT COUNT(DISTINCT item_id) FROM item_malware"), 3);
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM artifacts WHERE kind = 'snort'"), 3);
  const auto out_lines = run.out_lines();
  EXPECT_EQ(std::count_if(out_lines.begin(), out_lines.end(),
                          [](const std::string& l) { return l.starts_with("[rules] item_id="); }),
            3);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.header("User-Agent"), "-ZelvoCTI/v1.3 (+https://www.zelvo.io)");
  }

  const auto rows = [&] {
    return box.query_int(
        "SELECT (SELECT COUNT(*) FROM items) * 1000000 + (SELECT COUNT(*) FROM iocs) * "
        "10000 + (SELECT COUNT(*) FROM artifacts) * 100 + (SELECT COUNT(*) FROM "
        "item_cves)");
  };
  const auto before = rows();
  const auto again = box.run({"ingest"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out_lines(), Not(Contains(StartsWith("[rules] item_id="))));
  EXPECT_EQ(rows(), before);
}

TEST_F(FeedRun, DuplicateFeedUrlsAreDroppedAndReported) {
  server.answer("/rss", {.body = rss_feed("Blog", {}), .content_type = "application/rss+xml"});
  const auto feed = url("feeds", "/rss");
  box.write_feed_list({feed, feed, feed + "?page=2", url("FEEDS", "/rss")});
  // A concurrency of 0 runs one feed at a time instead of waiting forever.
  const auto run = box.run({"ingest", "--concurrency", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("[feeds] loaded: 1 unique | dropped exact dupes: 1 | dropped "
                                 "host/path dupes: 2\n"
                                 "[feeds] exact duplicates removed:\n  - " +
                                 feed +
                                 "\n"
                                 "[feeds] host/path duplicates removed:\n  - " +
                                 feed + "?page=2\n  - " + url("FEEDS", "/rss") + "\n"));
  EXPECT_EQ(server.requests_to("/rss").size(), 1u);
  EXPECT_THAT(run.out_lines(), Contains("[ingest-all] Blog"));
}

TEST_F(FeedRun, FailuresAreReportedAndTheOtherFeedsStillLand) {
  const auto busy = url("blog", "/busy");
  const auto gone = url("blog", "/gone");
  const std::string refused = "http://127.0.0.1:1/refused";
  server.answer("/rss", {.body = rss_feed("Blog", {busy, gone, refused}),
                         .content_type = "application/rss+xml"});
  server.answer_sequence(
      "/busy", {{.status = 429, .headers = {{"Retry-After", "1"}}},
                {.body = article_page("Busy", "185.220.101.8"), .content_type = "text/html"}});
  server.answer("/not-a-feed",
                {.body = "<html><body>hello</body></html>", .content_type = "text/html"});
  const auto missing_feed = url("missing", "/feed");
  const auto not_a_feed = url("html", "/not-a-feed");
  box.write_feed_list({missing_feed, url("feeds", "/rss"), not_a_feed});

  const auto run = box.run({"ingest"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto errors = run.err_lines();
  EXPECT_THAT(errors, Contains("[ingest-all] fetch_and_parse failed for " + missing_feed +
                               ": HTTP 404 Not Found for " + missing_feed));
  EXPECT_THAT(errors, Contains("[ingest-all] fetch_and_parse failed for " + not_a_feed +
                               ": parse failed: not a feed: the document element is <html>"));
  EXPECT_THAT(errors, Contains("[!] bad status: " + gone + " -> 404 Not Found"));
  EXPECT_THAT(errors, Contains(StartsWith("[!] fetch failed: " + refused + " -> ")));
  EXPECT_EQ(server.requests_to("/busy").size(), 2u);
  EXPECT_THAT(run.out_lines(), Contains("[ingest-all] Blog"));
  // Some feeds were read: the run succeeds and says how many were not, and why.
  EXPECT_THAT(run.out, HasSubstr("[ingest-all] 2 of 3 feeds could not be read (bad status 1, "
                                 "not a readable feed 1)\n[+] TI Stats"));
  EXPECT_THAT(run.out, HasSubstr(" - Articles ingested: 3\n"));
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM iocs WHERE value = '185.220.101.8'"), 1);
  EXPECT_EQ(box.query_texts("SELECT item_url FROM items ORDER BY item_url"),
            (std::vector<std::string>{refused, busy, gone}));
}

// A trigger that ends the whole transaction (RAISE(ROLLBACK)) at one
// indicator of a 100-entry feed: the run stops with the trigger's message,
// the entry and those after it are not stored, and what is stored is whole:
// every item with its indicators and its rule, and every rule line printed
// names an item that is stored.
TEST_F(FeedRun, ATriggerThatEndsTheTransactionStopsTheRunAndLeavesWholeItems) {
  constexpr int kEntries = 100;
  constexpr int kRefused = 50;
  const auto ip_of = [](int entry) { return "185.220.102." + std::to_string(entry); };
  std::vector<std::string> links;
  for (int entry = 1; entry <= kEntries; ++entry) {
    const std::string path = "/post-" + std::to_string(entry);
    links.push_back(url("blog", path));
    server.answer(path, {.body = article_page("Entry " + std::to_string(entry), ip_of(entry)),
                         .content_type = "text/html"});
  }
  server.answer("/rss", {.body = rss_feed("Blog", links), .content_type = "application/rss+xml"});
  box.write_feed_list({url("feeds", "/rss")});
  box.seed_database("CREATE TRIGGER refuse_one BEFORE INSERT ON iocs WHEN NEW.value = '" +
                    ip_of(kRefused) +
                    "' BEGIN SELECT RAISE(ROLLBACK, 'indicator refused by policy'); END;");

  const auto run = box.run({"ingest"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Error: storing entries in the database"));
  EXPECT_THAT(run.err, HasSubstr("indicator refused by policy"));
  EXPECT_THAT(run.err, Not(HasSubstr("savepoint")));
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM items WHERE item_url = '" + links[kRefused - 1] +
                          "' OR item_url = '" + links.back() + "'"),
            0);
  // Whole items: each with its own address, its digest and its rule.
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM items i WHERE "
                          "(SELECT COUNT(*) FROM iocs WHERE item_id = i.id) <> 2 OR "
                          "(SELECT COUNT(*) FROM artifacts WHERE item_id = i.id) <> 1"),
            0);
  std::size_t rule_lines = 0;
  for (const std::string& line : run.out_lines()) {
    if (!line.starts_with("[rules] item_id=")) continue;
    ++rule_lines;
    const std::string id = line.substr(16, line.find(' ', 16) - 16);
    EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM artifacts WHERE item_id = " + id), 1) << line;
  }
  EXPECT_EQ(static_cast<std::int64_t>(rule_lines), box.query_int("SELECT COUNT(*) FROM items"));
}

// A feed whose body ends before its document does is a failed read with
// its reason, counted among the failures, and its entries are stored.
TEST_F(FeedRun, AFeedCutShortIsAFailedReadThatKeepsItsEntries) {
  const auto page = url("blog", "/cut-article");
  server.answer("/cut-article",
                {.body = article_page("Cut", "185.220.101.9"), .content_type = "text/html"});
  std::string body = rss_feed("Cut Feed", {page});
  body.resize(body.find("</channel>"));
  server.answer("/cut", {.body = body, .content_type = "application/rss+xml"});
  server.answer("/rss", {.body = rss_feed("Blog", {}), .content_type = "application/rss+xml"});
  const auto cut = url("feeds", "/cut");
  box.write_feed_list({cut, url("feeds", "/rss")});

  const auto run = box.run({"ingest"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err_lines(),
              Contains("[ingest-all] fetch_and_parse failed for " + cut +
                       ": the feed is cut short: the document ends before its <rss> is closed"));
  EXPECT_THAT(run.out_lines(), Not(Contains("[ingest-all] Cut Feed")));
  EXPECT_THAT(run.out, HasSubstr("[ingest-all] 1 of 2 feeds could not be read (not a readable "
                                 "feed 1)\n"));
  EXPECT_EQ(box.query_texts("SELECT item_url FROM items"), std::vector<std::string>{page});
  EXPECT_EQ(box.query_int("SELECT COUNT(*) FROM iocs WHERE value = '185.220.101.9'"), 1);
}

// A feed cut inside its second entry's link is a failed read that stores
// its first entry alone: the cut entry is neither fetched nor stored.
TEST_F(FeedRun, AFeedCutInsideAnEntryKeepsOnlyItsWholeEntries) {
  const auto first = url("blog", "/first");
  const auto second = url("blog", "/second");
  for (const char* path : {"/first", "/second", "/sec"}) {
    server.answer(path,
                  {.body = article_page("Cut", "185.220.101.9"), .content_type = "text/html"});
  }
  std::string body = rss_feed("Cut Feed", {first, second});
  body.resize(body.find("/second</link>") + 4);
  server.answer("/cut", {.body = body, .content_type = "application/rss+xml"});
  const auto cut = url("feeds", "/cut");
  box.write_feed_list({cut});

  const auto run = box.run({"ingest"});
  EXPECT_THAT(run.err_lines(),
              Contains("[ingest-all] fetch_and_parse failed for " + cut +
                       ": the feed is cut short: the document ends before its <rss> is closed"));
  EXPECT_EQ(box.query_texts("SELECT item_url FROM items"), std::vector<std::string>{first});
  EXPECT_TRUE(server.requests_to("/second").empty());
  EXPECT_TRUE(server.requests_to("/sec").empty());
}

// Nothing fetched is no success: the run ends with one line naming how many
// feeds failed and why, after the statistics, and exits 1.
TEST_F(FeedRun, ARunThatReadsNoFeedFails) {
  const auto missing_feed = url("missing", "/feed");
  const std::string refused = "http://127.0.0.1:1/feed";
  box.write_feed_list({missing_feed, refused});
  const auto run = box.run({"ingest"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err_lines(), Contains(StartsWith("[ingest-all] fetch_and_parse failed for " +
                                                   refused + ": connection failed")));
  EXPECT_THAT(run.err, EndsWith("\nError: no feed could be read: 2 of 2 failed (bad status 1, "
                                "connection failed 1)\n"));
  EXPECT_THAT(run.out, StartsWith("[+] TI Stats (last 14 days, by ingestion time)\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("could not be read")));
}

TEST_F(FeedRun, EmptyFeedListPrintsOnlyTheStatistics) {
  const auto run = box.run({"ingest"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "[+] TI Stats (last 14 days, by ingestion time)\n"
            " - Articles ingested: 0\n"
            " - IOCs (from ingested articles): 0\n"
            " - YARA rules: 0\n"
            " - SNORT rules: 0\n");
}

TEST_F(FeedRun, MissingFeedListEndsTheRun) {
  box.add_config("feeds.yaml", "feeds: []\n");
  const auto run = box.run({"ingest", "--feeds", "nowhere.yaml"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Error: "));
}

TEST_F(FeedRun, YesterdayOnlyStoresOnlyThePreviousUtcDay) {
  const auto today = std::chrono::floor<std::chrono::days>(utc_now());
  const auto yesterday_noon = today - std::chrono::hours(12);
  const auto two_days_ago = today - std::chrono::hours(36);
  const auto entry = [&](const std::string& path, UtcTime published) {
    return "<entry><title>" + path + "</title><id>" + url("blog", path) + "</id><link href=\"" +
           url("blog", path) + "\"/><published>" + format_rfc3339(published) +
           "</published></entry>";
  };
  server.answer("/atom", {.body = "<?xml version=\"1.0\"?><feed "
                                  "xmlns=\"http://www.w3.org/2005/Atom\"><title>Daily</title>" +
                                  entry("/yesterday", yesterday_noon) + entry("/midnight", today) +
                                  entry("/older", two_days_ago) + "</feed>",
                          .content_type = "application/atom+xml"});
  server.answer("/yesterday",
                {.body = article_page("Yesterday", "185.220.101.9"), .content_type = "text/html"});
  box.add_config("feeds.yaml", "feeds:\n  - \"" + url("feeds", "/atom") + "\"\n");

  const auto run = box.run({"ingest-yesterday-only"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto day = [](UtcTime t) { return format_utc(t, "%Y-%m-%d %H:%M:%S UTC"); };
  EXPECT_EQ(run.out_lines().front(), "[ingest] window UTC(yesterday) → UTC: " +
                                         day(today - std::chrono::hours(24)) + " to " + day(today));
  EXPECT_THAT(run.out_lines(), Contains("[ingest] Daily"));
  EXPECT_EQ(box.query_texts("SELECT item_url FROM items"),
            std::vector<std::string>{url("blog", "/yesterday")});
  EXPECT_TRUE(server.requests_to("/midnight").empty());
  EXPECT_TRUE(server.requests_to("/older").empty());
}

// Between two of the writer's groups (a gate of the test build), the
// database is moved aside, and a backup restored at its path or nothing.
// The run ends with status 1 and says the database was moved or removed;
// every entry it reported stored is in the moved file, which is whole; the
// backup keeps its own rows and no database is made at the path.
TEST_F(FeedRun, ADatabaseMovedDuringTheRunKeepsWhatWasStoredAndTheRunFails) {
  namespace fs = std::filesystem;
  serve_three_feeds(20);
  box.use_test_variant();
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, title) VALUES ('b', 'b', 'backup://1', "
      "'t')");
  const fs::path db = box.work_dir() / "ti.db";
  const fs::path backup = box.root() / "backup.db";
  fs::copy_file(db, backup);
  for (const bool restored : {true, false}) {
    fs::remove(db.string() + "-wal");
    fs::remove(db.string() + "-shm");
    fs::copy_file(backup, db, fs::copy_options::overwrite_existing);
    fs::remove(box.work_dir() / "old.db");
    const std::string name = restored ? "restored" : "moved";
    const auto [reached, run] = run_through_gate(
        "gate-" + name,
        [&] {
          return box.run({"ingest", "--concurrency", "3"});
        },
        [&] {
          fs::rename(db, box.work_dir() / "old.db");
          if (restored) fs::copy_file(backup, db);
          return true;
        });
    ASSERT_TRUE(reached) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("the database " + db.string() + " was moved or removed during the run"));
    expect_whole_with_reported_entries(box.work_dir() / "old.db", run, name);
    EXPECT_EQ(fs::exists(db), restored);
    if (!restored) continue;
    db::Connection kept = db::Connection::open_existing(db);
    EXPECT_EQ(testing::query_texts(kept, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(testing::query_texts(kept, "SELECT item_url FROM items"),
              std::vector<std::string>{"backup://1"});
  }
}

// The run's database lies in a folder reached through a link, which is
// pointed at another database's folder after the run's one group: the run
// ends with the move, its entry in its own file, and prints no statistics
// of the other database as its own.
TEST_F(FeedRun, AFolderSwitchedAfterTheLastGroupEndsTheRunWithoutAnotherDatabasesStatistics) {
  namespace fs = std::filesystem;
  server.answer("/one",
                {.body = article_page("one", "185.220.101.5"), .content_type = "text/html"});
  server.answer("/feed", {.body = rss_feed("Feed one", {url("blog", "/one")}),
                          .content_type = "application/rss+xml"});
  box.write_feed_list({url("feeds", "/feed")});
  box.use_test_variant();
  const fs::path own = box.root() / "own";
  const fs::path other = box.root() / "other";
  const fs::path link = box.root() / "data";
  fs::create_directories(own);
  fs::create_directories(other);
  {
    db::Connection conn = db::Connection::open(other / "ti.db");
    db::ensure_schema(conn);
    conn.exec(
        "INSERT INTO items(source, source_url, item_url, title) VALUES ('o', 'o', 'other://1', "
        "'t')");
  }
  fs::create_directory_symlink(own, link);
  const auto [reached, run] = run_through_gate(
      "gate",
      [&] {
        return box.run({"--db", (link / "ti.db").string(), "ingest"});
      },
      [&] {
        fs::remove(link);
        fs::create_directory_symlink(other, link);
        return true;
      });
  ASSERT_TRUE(reached) << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("was moved or removed during the run")) << run.err;
  EXPECT_THAT(run.out, Not(HasSubstr("TI Stats"))) << run.out;
  db::Connection mine = db::Connection::open_existing(own / "ti.db");
  EXPECT_EQ(testing::query_int(mine, "SELECT count(*) FROM items WHERE source = 'Feed one'"), 1);
  db::Connection theirs = db::Connection::open_existing(other / "ti.db");
  EXPECT_EQ(testing::query_texts(theirs, "SELECT item_url FROM items"),
            std::vector<std::string>{"other://1"});
}

// Between two of the writer's groups the database is moved aside, a backup
// restored at its path, and the run stopped by SIGTERM or SIGINT: it ends
// with the signal's status once it closed its connections, so every entry
// it reported stored is in the moved file, which is whole, and nothing of
// its log is left for the restored file: the next run there finds the
// backup's rows alone, whole.
TEST_F(FeedRun, ARunStoppedBySignalAfterItsDatabaseMovedKeepsWhatItStored) {
  namespace fs = std::filesystem;
  serve_three_feeds(100);
  box.use_test_variant();
  box.seed_database(
      "INSERT INTO items(source, source_url, item_url, title) VALUES ('b', 'b', 'backup://1', "
      "'t')");
  const fs::path db = box.work_dir() / "ti.db";
  const fs::path backup = box.root() / "backup.db";
  fs::copy_file(db, backup);
  for (const int signal_number : {SIGTERM, SIGINT}) {
    const std::string name = signal_number == SIGTERM ? "SIGTERM" : "SIGINT";
    fs::remove(db);
    fs::copy_file(backup, db);
    fs::remove(box.work_dir() / "old.db");
    fs::remove(box.work_dir() / "run.pid");
    const auto [reached, run] = run_through_gate(
        "gate-" + name,
        [&] {
          // SIGINT as by default, which the shell ignores in a background job.
          return box.run_in_shell(
              "env --default-signal=INT \"$@\" & echo $! > run.pid; wait $!; echo \"status=$?\"",
              {"ingest", "--concurrency", "3"});
        },
        [&] {
          const bool started = wait_for_file(box.work_dir() / "run.pid");
          fs::rename(db, box.work_dir() / "old.db");
          fs::copy_file(backup, db);
          if (started) ::kill(std::stoi(box.read_file("run.pid")), signal_number);
          return started;
        });
    ASSERT_TRUE(reached) << name << run.err;
    EXPECT_THAT(run.out, HasSubstr(fmt::format("status={}", 128 + signal_number)))
        << name << run.err;
    expect_whole_with_reported_entries(box.work_dir() / "old.db", run, name);
    const auto next = box.run({"list"});
    EXPECT_EQ(next.status, 0) << name << next.err;
    db::Connection kept = db::Connection::open_existing(db);
    EXPECT_EQ(testing::query_texts(kept, "PRAGMA integrity_check"), std::vector<std::string>{"ok"})
        << name;
    EXPECT_EQ(testing::query_texts(kept, "SELECT item_url FROM items"),
              std::vector<std::string>{"backup://1"})
        << name;
  }
}

}  // namespace
}  // namespace zelvo

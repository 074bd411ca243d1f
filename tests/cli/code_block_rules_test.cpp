// Rules and indicators that an article writes in code blocks and tables,
// stored by both feed roads of the built program (`ingest` and
// `ingest-single-feed`) from a local server: a short page (read whole) and a
// long report (its container's prose stored, its code and tables searched).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "summarize/main_text.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"
#include "support/test_data.hpp"

namespace zelvo {
namespace {

using ::testing::IsSupersetOf;

const std::string& report_page() {
  static const std::string page = testing::read_test_data("rules/code_block_report.html");
  return page;
}

// The text of the fixture page from the first `open` on up to the `close`
// after it, as it is written there.
std::string written_between(std::string_view open, std::string_view close) {
  const std::size_t start = report_page().find(open) + open.size();
  return report_page().substr(start, report_page().find(close, start) - start);
}

struct FeedRoad {
  std::string label;
  // The arguments after the feed list has been written; "{feed}" stands for
  // the feed URL.
  std::vector<std::string> args;
};

void PrintTo(const FeedRoad& road, std::ostream* os) { *os << road.label; }

class CodeBlockRules : public ::testing::TestWithParam<FeedRoad> {
 protected:
  CodeBlockRules() {
    box.add_config("attack_map.yaml",
                   "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n");
    server.answer("/feed.rss",
                  {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Lab "
                           "Notes</title><item><title>Hunting the loader</title><link>" +
                           server.url("/report") +
                           "</link><pubDate>Tue, 14 May 2024 08:00:00 GMT</pubDate></item>"
                           "</channel></rss>",
                   .content_type = "application/rss+xml"});
    server.answer("/report", {.body = report_page(), .content_type = "text/html"});
    box.write_file("feeds.yaml", "feeds:\n  - \"" + server.url("/feed.rss") + "\"\n");
  }

  // Serves `page` as the feed's one article.
  void serve_report(const std::string& page) {
    server.answer("/report", {.body = page, .content_type = "text/html"});
  }

  test::RunResult run_road() {
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
      args.push_back(arg == "{feed}" ? server.url("/feed.rss") : arg);
    }
    return box.run(args);
  }

  std::vector<std::string> texts(const std::string& sql) {
    auto conn = db::Connection::open(box.work_dir() / "ti.db");
    return testing::query_texts(conn, sql);
  }

  test::HttpServer server;
  test::Sandbox box;
};

TEST_P(CodeBlockRules, StoresEveryRuleAndTheListedIndicators) {
  const auto run = run_road();
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(texts("SELECT kind || ':' || name FROM artifacts ORDER BY kind"),
            (std::vector<std::string>{"sigma:Loader Scheduled Task", "snort:Loader check-in",
                                      "yara:Loader_Payload"}));
  // Both rules are stored as the page writes them in its code blocks.
  EXPECT_EQ(texts("SELECT content FROM artifacts WHERE kind = 'yara'"),
            std::vector<std::string>{written_between("<pre><code>", "\n</code></pre>")});
  EXPECT_EQ(texts("SELECT content FROM artifacts WHERE kind = 'sigma'"),
            std::vector<std::string>{written_between("<pre>\n", "\n</pre>")});
  EXPECT_THAT(texts("SELECT type || ':' || value FROM iocs"),
              IsSupersetOf({"ip:185.220.101.44", "ip:185.220.101.45",
                            "md5:5f4dcc3b5aa765d61d8327deb882cf99"}));

  const auto again = run_road();
  ASSERT_EQ(again.status, 0) << again.err;
  auto conn = db::Connection::open(box.work_dir() / "ti.db");
  EXPECT_EQ(testing::query_int(conn, "SELECT count(*) FROM artifacts"), 3);
}

// A report with 60 words of prose and more keeps its container's prose as
// its text; its code blocks and its indicator table are searched beside it,
// the page around the container is not.
TEST_P(CodeBlockRules, LongReportKeepsItsTextAndStoresItsCodeAndTableFindings) {
  const std::string page = testing::read_test_data("rules/long_code_block_report.html");
  serve_report(page);
  const auto run = run_road();
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(texts("SELECT kind || ':' || name FROM artifacts ORDER BY kind"),
            (std::vector<std::string>{"sigma:Courier Loader Scheduled Task",
                                      "snort:Courier loader check-in",
                                      "yara:Courier_Loader_Payload"}));
  EXPECT_EQ(texts("SELECT type || ':' || value FROM iocs ORDER BY type, value"),
            (std::vector<std::string>{
                "ip:185.220.101.61", "ip:185.220.101.62",
                "sha256:2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",
                "url:https://courier-notice.example.net/track/update.php"}));

  // The stored text is what each road stored before: the container's
  // headings, paragraphs and list items on `ingest`, the page's main text on
  // `ingest-single-feed`.
  const std::string lines =
      "Summary\n"
      "Over the last three weeks our team followed a loader that arrives as a fake courier "
      "notice and installs a small backdoor on the victim's workstation.\n"
      "The operators rotate their servers every few days, but the payload and its scheduled "
      "task have stayed the same, which makes them a good target for hunting across a fleet.\n"
      "Below we share the detection rules we use and the indicators we collected during the "
      "investigation, so that defenders can search their own logs and endpoints.\n"
      "Detection\n"
      "The YARA rule matches the unpacked payload:\n"
      "The Sigma rule catches its scheduled task:\n"
      "The Snort rule flags its check-in:\n"
      "Indicators\n"
      "Block the addresses and hunt for the digest on your hosts.";
  const std::string expected =
      GetParam().label == "ingest" ? lines : summarize::html_to_main_text(page);
  EXPECT_EQ(texts("SELECT content FROM items"), std::vector<std::string>{expected});
}

// A local trigger refusing one value: that insert alone fails and is
// reported, the item's other indicators are stored.
TEST_P(CodeBlockRules, IndicatorRefusedAloneIsReportedAndTheOthersStored) {
  {
    auto conn = db::open_with_schema(box.work_dir() / "ti.db");
    conn.exec(
        "CREATE TRIGGER refuse_one BEFORE INSERT ON iocs WHEN NEW.value = '185.220.101.62' "
        "BEGIN SELECT RAISE(ABORT, 'address on the allow list'); END;");
  }
  serve_report(testing::read_test_data("rules/long_code_block_report.html"));
  const auto run = run_road();
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(texts("SELECT value FROM iocs ORDER BY value"),
            (std::vector<std::string>{
                "185.220.101.61",
                "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",
                "https://courier-notice.example.net/track/update.php"}));
  EXPECT_THAT(run.err, ::testing::HasSubstr("[!] indicator not stored for " +
                                            server.url("/report") +
                                            ": ip 185.220.101.62: address on the allow list\n"));
  auto conn = db::Connection::open(box.work_dir() / "ti.db");
  EXPECT_EQ(testing::query_int(conn, "SELECT count(*) FROM items"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    FeedRoads, CodeBlockRules,
    ::testing::Values(FeedRoad{"ingest", {"ingest", "--concurrency", "1"}},
                      FeedRoad{"ingest_single_feed", {"ingest-single-feed", "{feed}"}}),
    [](const ::testing::TestParamInfo<FeedRoad>& info) { return info.param.label; });

}  // namespace
}  // namespace zelvo

// Rules and indicators that an article writes in code blocks, stored by both
// feed roads of the built program (`ingest` and `ingest-single-feed`) from a
// local server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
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

INSTANTIATE_TEST_SUITE_P(
    FeedRoads, CodeBlockRules,
    ::testing::Values(FeedRoad{"ingest", {"ingest", "--concurrency", "1"}},
                      FeedRoad{"ingest_single_feed", {"ingest-single-feed", "{feed}"}}),
    [](const ::testing::TestParamInfo<FeedRoad>& info) { return info.param.label; });

}  // namespace
}  // namespace zelvo

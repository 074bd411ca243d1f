// Rules and indicators that an article writes in code blocks and tables,
// stored by both feed roads of the built program (`ingest` and
// `ingest-single-feed`) from a local server: a short page (read whole) and a
// long report (its container's prose stored, its code and tables searched).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "common/http/http_client.hpp"
#include "common/url/url.hpp"
#include "ingest/article/article_selection.hpp"
#include "ingest/single_page/single_page.hpp"
#include "summarize/main_text.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"
#include "support/temp_folder.hpp"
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

  EXPECT_EQ(
      texts("SELECT kind || ':' || name FROM artifacts ORDER BY kind"),
      (std::vector<std::string>{"sigma:Courier Loader Scheduled Task",
                                "snort:Courier loader check-in", "yara:Courier_Loader_Payload"}));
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

  EXPECT_EQ(
      texts("SELECT value FROM iocs ORDER BY value"),
      (std::vector<std::string>{"185.220.101.61",
                                "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",
                                "https://courier-notice.example.net/track/update.php"}));
  EXPECT_THAT(run.err,
              ::testing::HasSubstr("[!] indicator not stored for " + server.url("/report") +
                                   ": ip 185.220.101.62: address on the allow list\n"));
  auto conn = db::Connection::open(box.work_dir() / "ti.db");
  EXPECT_EQ(testing::query_int(conn, "SELECT count(*) FROM items"), 1);
}

// Reports whose code and tables are drawn in the shapes of real editors and
// highlighters: each rule is stored as the page shows it, each indicator of
// the page is found whole, and the stored text is the road's text as ever.
struct DrawnReport {
  std::string fixture;
  std::vector<std::string> rules;     // "kind:name" in kind order
  std::vector<std::string> contents;  // the rules' contents in the same order
  std::vector<std::string> iocs;      // "type:value" in order
  std::vector<std::string> cves;
};

const std::vector<DrawnReport>& drawn_reports() {
  static const std::vector<DrawnReport> reports = {
      {"br_code_report.html",
       {"sigma:Parcel Dropper Run Key", "snort:Parcel dropper beacon CVE-2024-21412",
        "yara:Parcel_Dropper_Payload"},
       {"title: Parcel Dropper Run Key\nstatus: experimental\nlogsource:\n    product: windows\n"
        "    category: registry_set\ndetection:\n    selection:\n"
        "        TargetObject|contains: '\\CurrentVersion\\Run\\parcel'\n"
        "    condition: selection\nlevel: high",
        "alert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"Parcel dropper beacon "
        "CVE-2024-21412\"; content:\"pdrp\"; sid:4000201; rev:1;)",
        "rule Parcel_Dropper_Payload\n{\n    meta:\n        author = \"threat lab\"\n"
        "    strings:\n        $a = \"parcel_drop.dll\"\n        $b = { 4D 5A 90 00 }\n"
        "    condition:\n        $a and $b\n}"},
       {"ip:185.220.101.71"},
       {"CVE-2024-21412"}},
      {"highlighter_report.html",
       {"sigma:Relay Implant Service", "snort:Relay implant config fetch",
        "yara:Relay_Implant_Config"},
       {"title: Relay Implant Service\nlogsource:\n    product: windows\n    service: system\n"
        "detection:\n    selection:\n        EventID: 7045\n        ServiceName: 'RelaySvc'\n"
        "    condition: selection\nlevel: high",
        "alert http $HOME_NET any -> $EXTERNAL_NET any (msg:\"Relay implant config fetch\";\n"
        "    content:\"/relay/cfg\"; http_uri; sid:4000202; rev:1;)",
        "rule Relay_Implant_Config\n{\n    strings:\n        $cfg = \"relay_cfg.bin\"\n"
        "        $key = \"RLY-KEY-2024\" wide\n    condition:\n        all of them\n}"},
       {"ip:185.220.101.72"},
       {}},
      {"wrapped_digest_report.html",
       {},
       {},
       {"ip:185.220.101.73", "md5:5d41402abc4b2a76b9719d911017c592",
        "md5:7d793037a0760186574b0282f2f435e7", "sha1:a94a8fe5ccb19ba61c4c0873d391e987982fbbd3",
        "sha256:2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",
        "sha256:ef2d127de37b942baad06145e54b0c619a1f22327b2ebbcfbec78f5564afe39d",
        "sha256:fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9",
        "url:https://parcel-notice.com/downloads/invoice_2024.zip",
        "url:https://parcel-track.net/status/check.php"},
       {"CVE-2023-36884"}},
      {"short_report.html",
       {"sigma:Parcel Beacon Note", "snort:Parcel beacon note", "yara:Parcel_Beacon_Note"},
       {"title: Parcel Beacon Note\nlogsource:\n    category: proxy\ndetection:\n    selection:\n"
        "        c-uri|contains: '/pbeacon/'\n    condition: selection\nlevel: medium",
        "alert tcp $HOME_NET any -> $EXTERNAL_NET 80 (msg:\"Parcel beacon note\"; "
        "content:\"pbeacon\"; sid:4000203; rev:1;)",
        "rule Parcel_Beacon_Note\n{\n    strings:\n        $a = \"pbeacon_v2\"\n    condition:\n"
        "        $a\n}"},
       {"ip:185.220.101.74"},
       {}},
  };
  return reports;
}

TEST_P(CodeBlockRules, DrawnCodeAndWrappedValuesAreReadWhole) {
  for (const DrawnReport& report : drawn_reports()) {
    SCOPED_TRACE(report.fixture);
    const std::string page = testing::read_test_data("rules/" + report.fixture);
    serve_report(page);
    for (const char* file : {"ti.db", "ti.db-wal", "ti.db-shm"}) {
      std::filesystem::remove(box.work_dir() / file);
    }
    const auto run = run_road();
    ASSERT_EQ(run.status, 0) << run.err;

    EXPECT_EQ(texts("SELECT kind || ':' || name FROM artifacts ORDER BY kind"), report.rules);
    EXPECT_EQ(texts("SELECT content FROM artifacts ORDER BY kind"), report.contents);
    EXPECT_EQ(texts("SELECT type || ':' || value FROM iocs ORDER BY type, value"), report.iocs);
    EXPECT_EQ(texts("SELECT cve FROM item_cves ORDER BY cve"), report.cves);
    // The stored text is the road's text of the page as it always was.
    const std::string expected =
        GetParam().label == "ingest"
            ? ingest::select_article_text(*Url::parse(server.url("/report")), page)
            : summarize::html_to_main_text(page);
    EXPECT_EQ(texts("SELECT content FROM items"), std::vector<std::string>{expected});

    // A second run finds the stored item and keeps its rules, indicators and tags.
    const auto again = run_road();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(texts("SELECT content FROM artifacts ORDER BY kind"), report.contents);
    EXPECT_EQ(texts("SELECT type || ':' || value FROM iocs ORDER BY type, value"), report.iocs);
    EXPECT_EQ(texts("SELECT cve FROM item_cves ORDER BY cve"), report.cves);
  }
}

// A cell that writes a link and under it a host, an address, a state word or
// a note keeps them apart; only the rest of a link's path is joined to it.
TEST_P(CodeBlockRules, CellLinksTakeOnlyTheRestOfTheirPath) {
  serve_report(testing::read_test_data("rules/wrapped_link_cells.html"));
  const auto run = run_road();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      texts("SELECT type || ':' || value FROM iocs ORDER BY type, value"),
      (std::vector<std::string>{
          "ip:185.220.101.81", "url:https://courier-lure.net/dl/",
          "url:https://courier-lure.net/files/", "url:https://courier-lure.net/gate.php?id=",
          "url:https://courier-lure.net/status/check.php", "url:https://courier-lure.net/track/"}));
}

// Two MD5 digests one per line under a header that names SHA-256 beside MD5
// stay two; halves of 32 digits in a row labelled SHA-256 are one digest.
TEST_P(CodeBlockRules, CellDigestsFollowTheLabelOfTheirOwnColumn) {
  serve_report(testing::read_test_data("rules/mixed_digest_cells.html"));
  const auto run = run_road();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(texts("SELECT type || ':' || value FROM iocs ORDER BY type, value"),
            (std::vector<std::string>{
                "md5:5d41402abc4b2a76b9719d911017c592", "md5:7d793037a0760186574b0282f2f435e7",
                "sha256:2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",
                "sha256:ef2d127de37b942baad06145e54b0c619a1f22327b2ebbcfbec78f5564afe39d"}));
}

// Rules written in code blocks with line breaks and in a highlighter's
// table are stored once each, whole, as the page shows them: never again
// with their lines run together.
TEST_P(CodeBlockRules, CodeWrittenInLinesGivesEachRuleOnceWhole) {
  serve_report(testing::read_test_data("rules/tagged_code_report.html"));
  const auto run = run_road();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(texts("SELECT kind || ':' || content FROM artifacts ORDER BY kind, content"),
            (std::vector<std::string>{
                "snort:alert http $HOME_NET any -> $EXTERNAL_NET any (msg:\"Courier loader stage "
                "fetch\"; \\\n    flow:established,to_server; \\\n    http.uri; "
                "content:\"/cstage/\"; startswith; \\\n    sid:4000301; rev:1;)",
                "snort:alert tcp $HOME_NET any -> $EXTERNAL_NET 8443 (msg:\"Courier loader "
                "check-in\";\n    content:\"CLCI\"; depth:4;\n    sid:4000302; rev:1;)",
                "yara:rule Courier_Config : loader config {\n    meta:\n        author = \"threat "
                "lab\"\n        description = \"Courier loader configuration block\"\n    "
                "strings:\n        $magic = { 43 4C 43 46 }\n        $s1 = \"courier-cfg-2024\" "
                "ascii wide\n    condition:\n        uint16(0) == 0x5A4D and all of them\n}"}));
  EXPECT_EQ(texts("SELECT type || ':' || value FROM iocs"),
            std::vector<std::string>{"ip:185.220.101.83"});
}

// A configuration that the report shows as JSON in a paragraph or a
// division, and a paragraph in an element whose class names a threat actor's
// profile, are searched like any other text the reader sees.
TEST_P(CodeBlockRules, ShownJsonAndProfilesAreSearched) {
  serve_report(testing::read_test_data("rules/decoded_config_report.html"));
  const auto run = run_road();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(texts("SELECT type || ':' || value FROM iocs ORDER BY type, value"),
            (std::vector<std::string>{"ip:185.220.101.84", "ip:185.220.101.85", "ip:185.220.101.86",
                                      "url:https://courier-stage.net/gate/poll.php"}));
}

// ingest-single stores every rule of each report whole, as the feed road
// does: code blocks written with line breaks and highlighters' tables are
// read in their lines there too.
TEST_P(CodeBlockRules, IngestSingleStoresTheRulesOfTheFeedRoad) {
  const std::string rules_sql =
      "SELECT kind || ':' || name || ':' || content FROM artifacts "
      "ORDER BY kind, name, content";
  for (const char* fixture :
       {"code_block_report.html", "long_code_block_report.html", "br_code_report.html",
        "highlighter_report.html", "short_report.html", "tagged_code_report.html"}) {
    SCOPED_TRACE(fixture);
    serve_report(testing::read_test_data(std::string("rules/") + fixture));
    for (const char* file : {"ti.db", "ti.db-wal", "ti.db-shm"}) {
      std::filesystem::remove(box.work_dir() / file);
    }
    const auto run = run_road();
    ASSERT_EQ(run.status, 0) << run.err;

    testing::TempFolder folder;
    const http::Client client{{.user_agent = "zelvo-test", .timeout = std::chrono::seconds(30)}};
    ingest::ingest_single_page(client, server.url("/report"), std::nullopt, folder / "ti.db",
                               utc_now());
    auto single = db::Connection::open(folder / "ti.db");
    EXPECT_EQ(testing::query_texts(single, rules_sql), texts(rules_sql));
  }
}

INSTANTIATE_TEST_SUITE_P(
    FeedRoads, CodeBlockRules,
    ::testing::Values(FeedRoad{"ingest", {"ingest", "--concurrency", "1"}},
                      FeedRoad{"ingest_single_feed", {"ingest-single-feed", "{feed}"}}),
    [](const ::testing::TestParamInfo<FeedRoad>& info) { return info.param.label; });

}  // namespace
}  // namespace zelvo

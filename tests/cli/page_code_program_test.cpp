// A page without an article container, run through each feed command of the
// built program: the text stored for it, and the indicators taken from that
// text, hold what a reader sees on the page and nothing of its scripts,
// styles, noscript blocks and templates.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "collector_test.hpp"
#include "common/time/time_text.hpp"
#include "common/url/url.hpp"
#include "ingest/article/article_selection.hpp"
#include "local_feeds.hpp"
#include "summarize/main_text.hpp"
#include "support/test_data.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kProseAddress = "185.220.101.5";

// Over 60 words of prose in a plain div, so no container is taken and the
// whole page is read; the one indicator of the article is in the prose.
const std::string kProse =
    "Researchers followed a loader campaign for several weeks as it moved through small "
    "offices and regional firms. The operators sent invoices with macros that fetched a "
    "second stage from the server " +
    std::string(kProseAddress) +
    " and then kept quiet for days before moving laterally. Defenders should block that "
    "address at the edge, review remote access logs for logins at odd hours, and reset the "
    "credentials of every account the loader touched during the intrusion.";

// Page code full of things that look like indicators: analytics and ad
// server addresses, cache-busting digests, a tracking pixel and a widget.
const std::vector<std::string> kPageCodeMarks = {
    "google-analytics.com",
    "googletagmanager.com",
    "adserver-metrics.com",
    "5d41402abc4b2a76b9719d911017c592",
    "da39a3ee5e6b4b0d3255bfef95601890afd80709",
    "0cc175b9c0f1b6a831c399e269772661",
    "widgets-hub.com",
};

std::string page_with_code() {
  return "<html><head><title>Loader notes</title>"
         "<style>.hero{background:url(/img/hero.png?v=5d41402abc4b2a76b9719d911017c592)}</style>"
         "<script async src=\"https://www.googletagmanager.com/gtag/js?id=G-1\"></script>"
         "<script>(function(i,s,o,g,r){i[r]=i[r]||function(){};})(window,document,'script',"
         "'https://www.google-analytics.com/analytics.js','ga');"
         "var build = \"da39a3ee5e6b4b0d3255bfef95601890afd80709\";"
         "var pixel = \"https://stats.adserver-metrics.com/pixel?cb="
         "0cc175b9c0f1b6a831c399e269772661\";</script></head>"
         "<body><div class=\"story\"><h1>Loader notes</h1><p>" +
         kProse +
         "</p></div>"
         "<noscript><iframe src=\"https://www.googletagmanager.com/ns.html?id=GTM-1\">"
         "</iframe><img src=\"https://stats.adserver-metrics.com/pixel.gif\"></noscript>"
         "<template><p>https://cdn.widgets-hub.com/embed.js</p></template>"
         "<script>window.dataLayer = [{\"page\": \"https://www.google-analytics.com/collect\"}];"
         "</script></body></html>";
}

class PageCodeStaysOut : public test::CollectorTest,
                         public ::testing::WithParamInterface<const char*> {
 protected:
  PageCodeStaysOut() : CollectorTest(GetParam()) {}
};

TEST_P(PageCodeStaysOut, StoredTextAndIndicatorsHoldOnlyTheProse) {
  const auto yesterday_noon =
      std::chrono::floor<std::chrono::days>(utc_now()) - std::chrono::hours(12);
  const std::string item = "<item><title>Loader notes</title><link>" + server.url("/page") +
                           "</link><pubDate>" + format_utc(yesterday_noon, "%a, %d %b %Y %T GMT") +
                           "</pubDate></item>";
  server.answer("/feed", {.body = test::rss_document("Loader Blog", item),
                          .content_type = "application/rss+xml"});
  server.answer("/page", {.body = page_with_code(), .content_type = "text/html"});
  const std::string feed_list = "feeds:\n  - \"" + server.url("/feed") + "\"\n";
  box.add_config("feeds.yaml", feed_list);
  box.write_file("feeds.yaml", feed_list);

  const std::string command = GetParam();
  const auto run =
      ingest(command == "ingest-single-feed" ? std::vector<std::string>{server.url("/feed")}
                                             : std::vector<std::string>{});
  ASSERT_EQ(run.status, 0) << run.err;

  const auto contents = column("SELECT content FROM items");
  ASSERT_EQ(contents.size(), 1u) << run.err;
  EXPECT_THAT(contents[0], HasSubstr(kProse));
  for (const auto& mark : kPageCodeMarks) EXPECT_THAT(contents[0], Not(HasSubstr(mark)));
  EXPECT_EQ(column("SELECT type || ' ' || value FROM iocs"),
            std::vector<std::string>{std::string("ip ") + kProseAddress});
}

// Pages shaped like news and vendor pages, their article beside players,
// embedded scripts, share widgets, style and JSON data for their scripts:
// each feed command stores the indicators of what a reader sees and none of
// those that appear only in that markup, and its stored text is its text of
// the page as it always was.
TEST_P(PageCodeStaysOut, NewsAndVendorPagesGiveTheReadersIndicatorsOnly) {
  struct Page {
    std::string fixture;
    std::vector<std::string> iocs;  // "type value", in order
  };
  const Page pages[] = {
      {"news_player_page.html",
       {"ip 185.220.101.91", "url https://courier-gate.example.net/track/notice.php"}},
      {"vendor_widget_page.html",
       {"ip 185.220.101.92",
        "sha256 fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9"}},
  };
  const std::string command = GetParam();
  for (const Page& page : pages) {
    SCOPED_TRACE(page.fixture);
    for (const char* file : {"ti.db", "ti.db-wal", "ti.db-shm"}) {
      std::filesystem::remove(box.work_dir() / file);
    }
    const std::string html = testing::read_test_data("pages/" + page.fixture);
    const auto yesterday_noon =
        std::chrono::floor<std::chrono::days>(utc_now()) - std::chrono::hours(12);
    const std::string item =
        "<item><title>Story</title><link>" + server.url("/page") + "</link><pubDate>" +
        format_utc(yesterday_noon, "%a, %d %b %Y %T GMT") + "</pubDate></item>";
    server.answer(
        "/feed", {.body = test::rss_document("News", item), .content_type = "application/rss+xml"});
    server.answer("/page", {.body = html, .content_type = "text/html"});
    const std::string feed_list = "feeds:\n  - \"" + server.url("/feed") + "\"\n";
    box.add_config("feeds.yaml", feed_list);
    box.write_file("feeds.yaml", feed_list);

    const auto run =
        ingest(command == "ingest-single-feed" ? std::vector<std::string>{server.url("/feed")}
                                               : std::vector<std::string>{});
    ASSERT_EQ(run.status, 0) << run.err;

    EXPECT_EQ(column("SELECT type || ' ' || value FROM iocs ORDER BY type, value"), page.iocs);
    const std::string stored =
        command == "ingest-single-feed"
            ? summarize::html_to_main_text(html)
            : ingest::select_article_text(*Url::parse(server.url("/page")), html);
    EXPECT_EQ(column("SELECT content FROM items"), std::vector<std::string>{stored});
  }
}

INSTANTIATE_TEST_SUITE_P(FeedCommands, PageCodeStaysOut,
                         ::testing::Values("ingest", "ingest-yesterday-only", "ingest-single-feed"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace zelvo

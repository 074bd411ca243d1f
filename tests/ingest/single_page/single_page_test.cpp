// The single-page ingestion on its own, against a local server: what it
// leaves when the fetch fails, the page's address kept exactly as given, and
// the rules stored all together or not at all.
#include "ingest/single_page/single_page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/db/schema.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

using ::testing::HasSubstr;
using zelvo::testing::query_int;
using zelvo::testing::query_texts;

const UtcTime kNow = *parse_rfc3339("2030-06-01T12:00:00Z");

// A page whose text holds `rules` Snort rules, each with its own sid.
std::string page_with_rules(int rules) {
  std::string page =
      "<html><head><title>Loader notes</title></head><body><article>"
      "<p>The loader we analysed this week contacts its command server over plain HTTP and "
      "drops a second stage onto the host; the rules below catch its check-in.</p>";
  for (int i = 1; i <= rules; ++i) {
    page += "<p>alert tcp $HOME_NET any -&gt; $EXTERNAL_NET 443 (msg:\"Loader check-in " +
            std::to_string(i) + "\"; content:\"/gate" + std::to_string(i) + ".php\"; sid:200000" +
            std::to_string(i) + "; rev:1;)</p>";
  }
  return page + "</article></body></html>";
}

class SinglePage : public ::testing::Test {
 protected:
  SinglePageResult ingest(const std::string& url, std::optional<std::string> source = {}) {
    return ingest_single_page(client, url, source, database, kNow);
  }

  db::Connection open() { return db::Connection::open(database); }

  test::HttpServer server;
  http::Client client{{.user_agent = "zelvo-test", .timeout = std::chrono::seconds(30)}};
  zelvo::testing::TempFolder folder;
  std::filesystem::path database = folder / "ti.db";
};

// A fetch that fails throws before the database is opened: not even its file
// is made.
TEST_F(SinglePage, AFailedFetchLeavesTheDatabaseUntouched) {
  server.answer("/gone", {.status = 404, .body = page_with_rules(1)});
  server.answer("/busy", {.status = 503, .body = page_with_rules(1)});
  const std::vector<std::string> urls = {
      server.url("/gone"), server.url("/busy"),
      "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/x"};
  for (const auto& url : urls) {
    EXPECT_ANY_THROW(ingest(url)) << url;
    EXPECT_FALSE(std::filesystem::exists(database)) << url;
  }
}

// The item is stored under the address as given, fragment and all, while
// the request and the source columns use the parts that name the site.
TEST_F(SinglePage, TheItemKeepsTheAddressAsGiven) {
  server.answer("/notes", {.body = page_with_rules(2), .content_type = "text/html"});
  const std::string url = server.url("/notes?id=7&lang=en#rules");
  const SinglePageResult result = ingest(url);
  EXPECT_EQ(result.rules_added, 2u);
  EXPECT_EQ(result.source, "127.0.0.1");
  EXPECT_EQ(result.title, "Loader notes");
  ASSERT_EQ(server.requests_to("/notes").size(), 1u);
  EXPECT_EQ(server.requests_to("/notes")[0].query, "id=7&lang=en");

  auto conn = open();
  EXPECT_EQ(
      query_texts(conn, "SELECT id || '|' || item_url || '|' || source_url FROM items"),
      std::vector<std::string>{std::to_string(result.item_id) + "|" + url + "|http://127.0.0.1/"});
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM artifacts WHERE item_id = " +
                                std::to_string(result.item_id)),
            2);
}

// A failure while the rules are stored keeps none of them and ends the call
// with the database's error; the item itself stays stored.
TEST_F(SinglePage, TheRulesAreStoredAllTogetherOrNotAtAll) {
  {
    auto conn = open();
    db::ensure_schema(conn);
    conn.exec(
        "CREATE TRIGGER one_rule_only BEFORE INSERT ON artifacts "
        "WHEN (SELECT count(*) FROM artifacts) >= 1 "
        "BEGIN SELECT RAISE(ABORT, 'no room for a second rule'); END");
  }
  server.answer("/notes", {.body = page_with_rules(2), .content_type = "text/html"});
  try {
    ingest(server.url("/notes"));
    ADD_FAILURE() << "the second rule was stored";
  } catch (const std::exception& error) {
    EXPECT_THAT(error.what(), HasSubstr("no room for a second rule"));
  }
  auto conn = open();
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM artifacts"), 0);
  EXPECT_EQ(query_texts(conn, "SELECT title FROM items"), std::vector<std::string>{"Loader notes"});
}

}  // namespace
}  // namespace zelvo::ingest

// taxii-ingest run through the built zelvo-ti against a TAXII server scripted
// on 127.0.0.1, with the default API root joined as it stands ("//").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/db/database.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

test::Answer taxii(std::string body) {
  return {.body = std::move(body), .content_type = "application/taxii+json;version=2.1"};
}

class TaxiiIngestCommand : public ::testing::Test {
 protected:
  TaxiiIngestCommand() {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml", "[]\n");
    server.answer("/taxii/", taxii(R"({"title":"Local TAXII"})"));
    server.answer(
        "/taxii//api/collections",
        taxii(R"({"collections":[{"id":"enterprise-attack","title":"Enterprise ATT&CK"}]})"));
  }

  test::RunResult ingest(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"taxii-ingest", "--server", server.url("/taxii/"), "--db-path",
                                  "stix.db"};
    args.insert(args.end(), extra.begin(), extra.end());
    return box.run(args);
  }

  test::Sandbox box;
  test::HttpServer server;
};

// 10,000 objects over 100 pages arrive whole, in one database file that holds
// nothing but the table.
TEST_F(TaxiiIngestCommand, PullsAHundredPagesCompletely) {
  for (int page = 0; page < 100; ++page) {
    nlohmann::json objects = nlohmann::json::array();
    for (int i = 0; i < 100; ++i) {
      objects.push_back({{"type", "indicator"},
                         {"id", "indicator--" + std::to_string(page * 100 + i)},
                         {"pattern", "[ipv4-addr:value = '198.51.100.1']"}});
    }
    nlohmann::json answer{{"objects", objects}, {"more", page < 99}};
    if (page < 99) answer["next"] = std::to_string(page + 1);
    const std::string path = "/taxii//api/collections/enterprise-attack/objects";
    server.answer(page == 0 ? path : path + "?next=" + std::to_string(page), taxii(answer.dump()));
  }

  const auto run = ingest();

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out_lines(),
              ElementsAre("[taxii] connected to " + server.url("/taxii/"),
                          "[taxii] using collection: enterprise-attack",
                          "[taxii] pulled 10000 objects", "[taxii] stored into stix.db"));
  EXPECT_EQ(server.requests().size(), 102u);
  auto conn = db::Connection::open(box.work_dir() / "stix.db");
  EXPECT_THAT(testing::table_names(conn), ElementsAre("stix_objects"));
  EXPECT_EQ(testing::query_int(conn,
                               "SELECT count(DISTINCT id) FROM stix_objects "
                               "WHERE type = 'indicator' AND id LIKE 'indicator--%'"),
            10'000);
}

TEST_F(TaxiiIngestCommand, BearerKeyFromTheCommandLineIsSentAndNeverShown) {
  server.answer("/taxii//api/collections", {.status = 401, .body = "bad token"});

  const auto run = ingest({"--api-key", "s3cret-token"});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "[taxii] connected to " + server.url("/taxii/") + "\n");
  EXPECT_THAT(run.err, HasSubstr("Error: HTTP 401 Unauthorized for " +
                                 server.url("/taxii//api/collections") + ": bad token"));
  EXPECT_THAT(run.err, ::testing::Not(HasSubstr("s3cret-token")));
  for (const auto& sent : server.requests()) {
    EXPECT_EQ(sent.header("Authorization"), "Bearer s3cret-token");
  }
  EXPECT_FALSE(box.has_file("stix.db"));
}

}  // namespace
}  // namespace zelvo

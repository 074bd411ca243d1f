// taxii-ingest run through the built zelvo-ti against a TAXII server scripted
// on 127.0.0.1, with the default API root joined as it stands ("//").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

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
    server.answer(page == 0 ? path : path + "?limit=1000&next=" + std::to_string(page),
                  taxii(answer.dump()));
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
  // One warning: the key shows in the process list.
  EXPECT_THAT(run.err, HasSubstr("[taxii] warning: the API key was given on the command line; the "
                                 "environment variable ZELVO_TAXII_INGEST_API_KEY is the safer "
                                 "place for it\n"));
  for (const auto& sent : server.requests()) {
    EXPECT_EQ(sent.header("Authorization"), "Bearer s3cret-token");
  }
  EXPECT_FALSE(box.has_file("stix.db"));
}

TEST_F(TaxiiIngestCommand, TheKeyComesFromTheEnvironmentWithoutAWarning) {
  server.answer("/taxii//api/collections", {.status = 401, .body = "bad token"});
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> variable;
    std::string sent;  // "" for no Authorization header
    bool warned;
  } cases[] = {
      {{}, "env-token", "Bearer env-token", false},
      {{"--api-key", "cli-token"}, "env-token", "Bearer cli-token", true},
      {{"--api-key", ""}, "env-token", "", false},  // an empty key asks for none
      {{}, std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    if (c.variable) {
      box.set_env("ZELVO_TAXII_INGEST_API_KEY", *c.variable);
    } else {
      box.unset_env("ZELVO_TAXII_INGEST_API_KEY");
    }
    const auto run = ingest(c.args);
    EXPECT_EQ(run.status, 1);
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& sent : requests) EXPECT_EQ(sent.header("Authorization"), c.sent) << c.sent;
    EXPECT_EQ(run.err.find("warning: the API key") != std::string::npos, c.warned) << run.err;
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("env-token")));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("cli-token")));
  }
}

}  // namespace
}  // namespace zelvo

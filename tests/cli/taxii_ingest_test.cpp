// taxii-ingest run through the built zelvo-ti against a TAXII server scripted
// on 127.0.0.1, with the default API root joined as it stands ("//").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// TAXII addresses end in "/", and the API root is joined to --server as
// written: a server without its final "/" is refused at discovery or runs
// into the API root, and the refusal says to add the slash. With the slash,
// or with an API root of its own "/", a refusal is passed on alone.
TEST_F(TaxiiIngestCommand, AServerWithoutItsFinalSlashIsToldToAddIt) {
  server.answer("/taxii", taxii(R"({"title":"Local TAXII"})"));
  const std::string hint = "end --server with \"/\"";
  const struct {
    std::string server;
    std::string api_root;
    std::string refused;  // the path answered 404
    bool hinted;
  } cases[] = {{"/taxii", "api/", "/taxiiapi/collections", true},
               {"/taxii2", "api/", "/taxii2", true},
               {"/taxii/", "nowhere/", "/taxii/nowhere/collections", false},
               {"/taxii", "/api/", "/taxii/api/collections", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.api_root);
    const auto run = box.run({"taxii-ingest", "--server", server.url(c.server), "--api-root",
                              c.api_root, "--db-path", "stix.db"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("HTTP 404 Not Found for " + server.url(c.refused) + ":"));
    EXPECT_EQ(run.err.find(hint) != std::string::npos, c.hinted) << run.err;
  }
}

// --server and --api-root are joined as written, and "." and ".." segments
// then resolved: an API root below discovery is named from it ("api/"), one
// beside it through ".." (discovery "/taxii2/", API root "/api/", as the
// OASIS reference server lays them out).
TEST_F(TaxiiIngestCommand, TheApiRootIsJoinedToTheServerAsWritten) {
  server.answer("/taxii2/", taxii(R"({"title":"Local TAXII"})"));
  const struct {
    std::string api_root;
    std::string asked;  // the API root the requests reach
  } cases[] = {{"api/", "/taxii2/api/"}, {"../api/", "/api/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api_root);
    server.clear_requests();
    server.answer(c.asked + "collections", taxii(R"({"collections":[{"id":"c1","title":"C"}]})"));
    server.answer(c.asked + "collections/c1/objects",
                  taxii(R"({"objects":[{"type":"indicator","id":"indicator--1"}],"more":false})"));
    const auto run = box.run({"taxii-ingest", "--server", server.url("/taxii2/"), "--api-root",
                              c.api_root, "--db-path", "stix.db"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> paths;
    for (const auto& sent : server.requests()) paths.push_back(sent.path);
    EXPECT_THAT(paths, ElementsAre("/taxii2/", c.asked + "collections",
                                   c.asked + "collections/c1/objects"));
  }
}

// A server's error page is shown as one line: the status, the URL and the
// start of the page, without its line breaks and controls.
TEST_F(TaxiiIngestCommand, AnErrorPageIsShownAsOneShortLine) {
  std::string page =
      "<!DOCTYPE HTML>\n<html>\n    <head>\n        <title>Error response</title>\n"
      "    </head>\n    <body>\n        <h1>Error \x1b[31mresponse</h1>\n";
  page += std::string(2000, 'x') + "\n</body>\n</html>\n";
  server.answer("/taxii//api/collections", {.status = 404, .body = page});

  const auto run = ingest();

  EXPECT_EQ(run.status, 1);
  const std::string url = server.url("/taxii//api/collections");
  // The last line holds the start of the page and the end of the excerpt.
  ASSERT_FALSE(run.err_lines().empty());
  const std::string line = run.err_lines().back();
  EXPECT_THAT(line,
              ::testing::StartsWith("Error: HTTP 404 Not Found for " + url +
                                    ": <!DOCTYPE HTML> <html> <head> <title>Error "
                                    "response</title> </head> <body> <h1>Error [31mresponse"));
  EXPECT_THAT(line, ::testing::EndsWith("xxx..."));
  EXPECT_LE(line.size(), std::string("Error: HTTP 404 Not Found for " + url + ": ").size() + 120);
}

// A server that asks for a key when none was sent is told where the key goes.
TEST_F(TaxiiIngestCommand, AKeyAskedForAndNotSentNamesTheVariable) {
  server.answer("/taxii//api/collections", {.status = 401, .body = "bad token"});
  box.unset_env("ZELVO_TAXII_INGEST_API_KEY");

  const auto run = ingest();

  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Error: the TAXII server asks for a key and none was sent; set "
                                 "ZELVO_TAXII_INGEST_API_KEY to the server's bearer key (or give "
                                 "--api-key)"));
  EXPECT_THAT(run.err, HasSubstr("HTTP 401 Unauthorized for " +
                                 server.url("/taxii//api/collections") + ": bad token"));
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

// Objects `first` to `first + count - 1` of one page, with "next" when given.
std::string objects_page(int first, int count, std::optional<std::string> next) {
  nlohmann::json objects = nlohmann::json::array();
  for (int i = first; i < first + count; ++i) {
    objects.push_back({{"type", "indicator"}, {"id", "indicator--" + std::to_string(i)}});
  }
  nlohmann::json answer{{"objects", objects}, {"more", next.has_value()}};
  if (next) answer["next"] = *next;
  return answer.dump();
}

// The test variant takes a stall limit of 2 s: a server that stops sending
// ends the pull with an error naming the request and the page, and the
// pages before it stay stored; one that sends slowly is waited for.
class TaxiiIngestStall : public TaxiiIngestCommand {
 protected:
  static constexpr const char* kObjects = "/taxii//api/collections/enterprise-attack/objects";
  static constexpr auto kNever = std::chrono::minutes(10);  // ended by the server's stop

  TaxiiIngestStall() {
    box.use_test_variant();
    box.set_env("ZELVO_TEST_TAXII_STALL_LIMIT_MS", "2000");
    server.answer(kObjects, taxii(objects_page(0, 3, "3")));
  }

  std::string second_page() const { return std::string(kObjects) + "?limit=1000&next=3"; }

  // Standard error from the error line on (start-up notes come before it).
  static std::vector<std::string> error_lines(const test::RunResult& run) {
    std::vector<std::string> lines = run.err_lines();
    const auto error = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("Error: ", 0) == 0;
    });
    lines.erase(lines.begin(), error);
    return lines;
  }

  std::vector<std::string> stored_ids() const {
    auto conn = db::Connection::open(box.work_dir() / "stix.db");
    return testing::query_texts(conn, "SELECT id FROM stix_objects ORDER BY id");
  }
};

TEST_F(TaxiiIngestStall, AServerThatStopsSendingEndsThePullAndKeepsThePagesBefore) {
  const struct {
    std::string name;
    test::Answer second_page;
  } silences[] = {
      {"accepted, never answered", {.body = "{}", .delay = kNever}},
      {"head, then nothing", {.body = "{}", .dribble = {.pieces = 1, .gap = kNever}}},
  };
  for (const auto& silence : silences) {
    for (const char* file : {"stix.db", "stix.db-wal", "stix.db-shm"}) {
      std::filesystem::remove(box.work_dir() / file);
    }
    server.answer(second_page(), silence.second_page);

    const auto run = ingest();

    EXPECT_EQ(run.status, 1) << silence.name;
    EXPECT_THAT(run.out_lines(), ElementsAre("[taxii] connected to " + server.url("/taxii/"),
                                             "[taxii] using collection: enterprise-attack"));
    EXPECT_THAT(
        error_lines(run),
        ElementsAre("Error: TAXII server stopped answering on objects page 2 (" +
                        server.url(second_page()) + "); the 3 objects received are stored",
                    "", "Caused by:",
                    "    request stalled: nothing received for 2 s (" + server.url(kObjects) + ")"))
        << silence.name;
    EXPECT_THAT(stored_ids(), ElementsAre("indicator--0", "indicator--1", "indicator--2"));
  }
}

TEST_F(TaxiiIngestStall, ADiscoveryThatNeverAnswersEndsThePullBeforeAnyPage) {
  server.answer("/taxii/", {.body = "{}", .delay = kNever});

  const auto run = ingest();

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(error_lines(run), ElementsAre("Error: request stalled: nothing received for 2 s (" +
                                            server.url("/taxii/") + ")"));
  EXPECT_FALSE(box.has_file("stix.db"));
}

TEST_F(TaxiiIngestStall, APageSentSlowlyButSteadilyArrivesWhole) {
  // The page comes in five pieces a second apart: five seconds in all.
  server.answer(second_page(), {.body = objects_page(3, 2, std::nullopt),
                                .content_type = "application/taxii+json;version=2.1",
                                .dribble = {.pieces = 5, .gap = std::chrono::seconds(1)}});

  const auto run = ingest();

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out_lines(), ::testing::Contains("[taxii] pulled 5 objects"));
  EXPECT_THAT(stored_ids(), ElementsAre("indicator--0", "indicator--1", "indicator--2",
                                        "indicator--3", "indicator--4"));
}

}  // namespace
}  // namespace zelvo

// enrich-iocs through the built program, against local stand-ins of
// VirusTotal and URLhaus.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/db/database.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Both keys are checked below: they must reach the servers in request headers and must never
// appear on standard output or standard error.
constexpr const char* kVtKey = "vt-secret-5e1d";
constexpr const char* kUrlhausKey = "uh-secret-0b7c";
// This is the whole standard output expected from a run that finds neither key.
constexpr const char* kNoKeys = "No VT or URLHaus API keys configured; skipping IOC enrichment.\n";
// A 64-character value, the length of a sha256 indicator.
const std::string kHash(64, 'c');

class EnrichProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml", "[]\n");
    box.add_config("sources.yaml", "meta: {}\n");
    // The retain run makes the program create ti.db with its tables, which the inserts below need.
    // ASSERT stops SetUp if that run fails.
    ASSERT_EQ(box.run({"retain"}).status, 0);
    auto conn = open();
    // Item 1 is a normal item and item 2 is junk. Item 1 carries an ip, a url, a domain and,
    // below, a sha256. Item 2 has one ip that must never be looked up.
    conn.exec(R"sql(
      INSERT INTO items(id, source, source_url, item_url, is_junk) VALUES
        (1, 'Blog', 'https://blog.example/feed', 'https://blog.example/1', 0),
        (2, 'Junk', 'https://junk.example/feed', 'https://junk.example/1', 1);
      INSERT INTO iocs(item_id, type, value) VALUES
        (1, 'ip', '203.0.113.7'),
        (1, 'url', 'http://evil.example/drop.exe'),
        (1, 'domain', 'evil.example'),
        (2, 'ip', '198.51.100.1');
    )sql");
    conn.prepare("INSERT INTO iocs(item_id, type, value) VALUES (1, 'sha256', ?1)")
        .bind(1, kHash)
        .run();

    // The ip's creation_date, given in epoch seconds, is expected back in the stored row as
    // '2023-11-14T22:13:20+00:00', and its 3 malicious plus 1 suspicious results make up the 4
    // hits.
    vt.answer("/api/v3/ip_addresses/203.0.113.7",
              {.body = R"({"data": {"attributes": {"creation_date": 1700000000,
                           "last_analysis_stats": {"malicious": 3, "suspicious": 1}}}})",
               .content_type = "application/json"});
    // A 404 for the hash is expected to count as no answer rather than a failed lookup: the first
    // run reports failed lookups 0.
    vt.answer("/api/v3/files/" + kHash, {.status = 404});
    // URLhaus is asked on a different path for each type: host for the ip, url for the url and
    // payload for the hash.
    urlhaus.answer("/v1/host/", {.body = R"({"query_status": "no_results"})"});
    urlhaus.answer("/v1/url/", {.body = R"({"query_status": "ok", "url_status": "online",
                                 "date_added": "2023-01-05 08:00:00 UTC", "tags": ["exe"],
                                 "urlhaus_reference": "https://urlhaus.example/url/9/"})"});
    urlhaus.answer("/v1/payload/", {.body = R"({"query_status": "no_results"})"});

    box.use_test_variant();
    // Both bases point at the local servers, so every lookup in these tests reaches vt or urlhaus
    // and can be counted.
    box.set_env("ZELVO_TEST_VT_API_BASE", vt.url(""));
    box.set_env("URLHAUS_BASE", urlhaus.url(""));
    box.set_env("ZELVO_TEST_ENRICH_PACE_MS", "0");
  }

  db::Connection open() { return db::Connection::open(box.work_dir() / "ti.db"); }

  // Gives one line per enrichment row. quote() prints NULL as NULL and text in single quotes, and
  // ordering by type then value keeps the list stable.
  std::vector<std::string> rows() {
    auto conn = open();
    return testing::query_texts(
        conn,
        "SELECT ioc_type || ' ' || ioc || ' ' || quote(vt_score) || ' ' || quote(vt_hits) || ' ' "
        "|| quote(first_seen) || ' ' || quote(urlhaus_hit) || ' ' || quote(urlhaus_tags) FROM "
        "ioc_enrichment ORDER BY ioc_type, ioc");
  }

  void set_keys() {
    box.set_env("VT_API_KEY", kVtKey);
    box.set_env("URLHAUS_AUTH_KEY", kUrlhausKey);
  }

  void expect_keys_unshown(const test::RunResult& run) {
    for (const char* key : {kVtKey, kUrlhausKey}) {
      EXPECT_THAT(run.out, Not(HasSubstr(key)));
      EXPECT_THAT(run.err, Not(HasSubstr(key)));
    }
  }

  test::Sandbox box;
  test::HttpServer vt;
  test::HttpServer urlhaus;
};

TEST_F(EnrichProgram, WithoutKeysNothingIsAsked) {
  // No keys are set here, so the run is expected to print only kNoKeys, send no request and store
  // nothing.
  const auto run = box.run({"enrich-iocs"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kNoKeys);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(vt.requests(), IsEmpty());
  EXPECT_THAT(urlhaus.requests(), IsEmpty());
  EXPECT_THAT(rows(), IsEmpty());
}

TEST_F(EnrichProgram, KeysFromTheEnvironment) {
  set_keys();
  const auto run = box.run({"enrich-iocs"});
  EXPECT_EQ(run.status, 0) << run.err;
  // 3 of 3 are the ip, url and sha256 of item 1; the domain and the junk item's ip are not
  // counted. Stored 2 means the ip and the url; the hash got a 404 and no_results.
  EXPECT_EQ(run.out, "[enrich] done: looked up 3 of 3 IOCs; stored 2, failed lookups 0\n");
  EXPECT_THAT(rows(),
              ElementsAre("ip 203.0.113.7 20 4 '2023-11-14T22:13:20+00:00' NULL NULL",
                          "url http://evil.example/drop.exe NULL NULL '2023-01-05 08:00:00 UTC' 1 "
                          "'exe'"));
  // The two lookups of one indicator run at the same time: their lines may mix.
  EXPECT_THAT(run.err_lines(), ::testing::UnorderedElementsAre(
                                   "[vt] sha256 " + kHash + " -> http_status=404 Not Found",
                                   "[urlhaus] sha256 " + kHash + " -> query_status=no_results",
                                   "[urlhaus] url http://evil.example/drop.exe -> query_status=ok",
                                   "[vt] ip 203.0.113.7 -> http_status=200 OK",
                                   "[vt] ip 203.0.113.7 -> vt_score=Some(20) vt_hits=Some(4)",
                                   "[urlhaus] ip 203.0.113.7 -> query_status=no_results",
                                   "[enrich] looked up 1 of 3 IOCs; stored 0, failed lookups 0",
                                   "[enrich] looked up 2 of 3 IOCs; stored 1, failed lookups 0",
                                   "[enrich] looked up 3 of 3 IOCs; stored 2, failed lookups 0"));
  // The VirusTotal key travels in the x-apikey header and the URLhaus key in Auth-Key.
  const auto asked = vt.requests_to("/api/v3/ip_addresses/203.0.113.7");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("x-apikey"), kVtKey);
  EXPECT_EQ(urlhaus.requests_to("/v1/url/").at(0).header("Auth-Key"), kUrlhausKey);
  // Junk items and domains are never looked up.
  EXPECT_EQ(vt.requests().size(), 2u);
  // URLhaus gets three requests, one per looked-up indicator. VirusTotal gets two, for the ip and
  // the hash; the url goes only to URLhaus.
  EXPECT_EQ(urlhaus.requests().size(), 3u);
  expect_keys_unshown(run);

  // Enriched pairs are not asked again; the hash that got no row is, and a
  // run that stores nothing ends with status 1.
  vt.clear_requests();
  urlhaus.clear_requests();
  const auto again = box.run({"enrich-iocs"});
  // Only the hash is still without a row, so the second run looks up 1 of 1, stores 0 and exits 1.
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_EQ(again.out, "[enrich] done: looked up 1 of 1 IOCs; stored 0, failed lookups 0\n");
  EXPECT_THAT(vt.requests(), ElementsAre(::testing::Field(&test::RecordedRequest::path,
                                                          "/api/v3/files/" + kHash)));
  EXPECT_EQ(urlhaus.requests().size(), 1u);
}

TEST_F(EnrichProgram, KeysOnlyInTheKeyStore) {
  // A run with the keys in its environment stores them; the next run has
  // them only in the key store.
  set_keys();
  // After this run, secrets.json in the config folder must not hold either key as plain text.
  ASSERT_EQ(box.run({"list"}).status, 0);
  const auto stored = test::read_text_file(box.config_dir() / "secrets.json");
  EXPECT_THAT(stored, Not(HasSubstr(kVtKey)));
  EXPECT_THAT(stored, Not(HasSubstr(kUrlhausKey)));
  // With the variables gone, any key the servers receive can only come from the key store.
  box.unset_env("VT_API_KEY");
  box.unset_env("URLHAUS_AUTH_KEY");

  const auto run = box.run({"enrich-iocs"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[enrich] done: looked up 3 of 3 IOCs; stored 2, failed lookups 0\n");
  EXPECT_EQ(vt.requests_to("/api/v3/ip_addresses/203.0.113.7").at(0).header("x-apikey"), kVtKey);
  EXPECT_EQ(urlhaus.requests_to("/v1/url/").at(0).header("Auth-Key"), kUrlhausKey);
  EXPECT_EQ(rows().size(), 2u);
  expect_keys_unshown(run);
}

TEST_F(EnrichProgram, OneSourceFailingLeavesTheOtherOnesAnswer) {
  set_keys();
  // Only URLhaus fails, on host and url. VirusTotal still answers, so the ip row is stored from
  // VirusTotal alone and the run exits 0.
  urlhaus.answer("/v1/host/", {.status = 500, .body = "boom"});
  urlhaus.answer("/v1/url/", {.status = 401});
  const auto run = box.run({"enrich-iocs"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(
      run.err_lines(),
      ::testing::Contains("Enrich failed for (ip 203.0.113.7), src#1 (URLhaus): bad http status: "
                          "HTTP 500 Internal Server Error for " +
                          urlhaus.url("/v1/host/")));
  EXPECT_THAT(
      run.err_lines(),
      ::testing::Contains("Enrich failed for (url http://evil.example/drop.exe), src#1 (URLhaus): "
                          "bad http status: 401 Unauthorized (check URLHAUS_AUTH_KEY)"));
  // No url row is stored, because URLhaus, its only source, failed.
  EXPECT_THAT(rows(), ElementsAre("ip 203.0.113.7 20 4 '2023-11-14T22:13:20+00:00' NULL NULL"));
  expect_keys_unshown(run);
}

// Every lookup failing: the summary on standard output, the error on
// standard error, status 1; one answer stored makes it a success.
TEST_F(EnrichProgram, ARunThatStoredNothingFails) {
  set_keys();
  // All five lookups fail: VirusTotal for the ip and the hash, and URLhaus for the ip, url and
  // hash. That gives failed lookups 5.
  vt.answer("/api/v3/ip_addresses/203.0.113.7", {.status = 500});
  vt.answer("/api/v3/files/" + kHash, {.status = 500});
  for (const char* path : {"/v1/host/", "/v1/url/", "/v1/payload/"}) {
    urlhaus.answer(path, {.status = 500});
  }
  const auto run = box.run({"enrich-iocs"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "[enrich] done: looked up 3 of 3 IOCs; stored 0, failed lookups 5\n");
  EXPECT_THAT(run.err_lines(),
              ::testing::Contains("Error: IOC enrichment stored nothing: looked up 3 of 3 IOCs; "
                                  "stored 0, failed lookups 5"));
  EXPECT_THAT(rows(), IsEmpty());

  // One URLhaus answer succeeding makes the next run a success: stored 1, failed lookups 4.
  urlhaus.answer("/v1/url/", {.body = R"({"query_status": "ok", "date_added": "2024-02-02"})"});
  const auto again = box.run({"enrich-iocs"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "[enrich] done: looked up 3 of 3 IOCs; stored 1, failed lookups 4\n");
}

TEST_F(EnrichProgram, VirusTotalRefusingTheKeyIsReportedWithoutIt) {
  set_keys();
  // The 401 error line must name the URL, while expect_keys_unshown checks that the key itself is
  // absent.
  vt.answer("/api/v3/ip_addresses/203.0.113.7",
            {.status = 401, .body = R"({"error": {"code": "WrongCredentialsError"}})"});
  const auto run = box.run({"enrich-iocs"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err_lines(),
              ::testing::Contains(
                  "Enrich failed for (ip 203.0.113.7), src#0 (VirusTotal): http error: VT 401 "
                  "Unauthorized " +
                  vt.url("/api/v3/ip_addresses/203.0.113.7")));
  expect_keys_unshown(run);
}

}  // namespace
}  // namespace zelvo

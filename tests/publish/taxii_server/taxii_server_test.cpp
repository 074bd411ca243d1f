// The TAXII server over HTTP on 127.0.0.1: the exact answers, the bearer
// check, routing refusals, the objects of both collections with their pages,
// the database failures, and validity of what is served against the OASIS
// STIX 2.1 schemas.

#include "publish/taxii_server/taxii_server.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "common/json/json_dump.hpp"
#include "publish/exports/stix_export.hpp"
#include "publish/exports/stix_identities.hpp"
#include "publish/exports/stix_spellings.hpp"
#include "publish/taxii_server/detail/kept_identities.hpp"
#include "publish/taxii_server/taxii_objects.hpp"
#include "support/db_queries.hpp"
#include "support/eventually.hpp"
#include "support/golden.hpp"
#include "support/other_user.hpp"
#include "support/stix_schema.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;
using zelvo::testing::query_int;
using zelvo::testing::query_texts;

constexpr std::string_view kKey = "s3cret-key";
constexpr std::string_view kMediaType = "application/taxii+json;version=2.1";
constexpr std::string_view kEpoch = "1970-01-01T00:00:00.000Z";

// A server on a free port of 127.0.0.1, serving on a thread of its own.
class RunningServer {
 public:
  RunningServer(TaxiiServerSettings settings, std::ostream& log)
      : server_(std::move(settings), SkipReporter(log, "[taxii] ")) {
    server_.bind(parse_socket_address("127.0.0.1:0"));
    thread_ = std::thread([this] { server_.serve(); });
  }
  ~RunningServer() {
    server_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return server_.port(); }

 private:
  TaxiiServer server_;
  std::thread thread_;
};

class TaxiiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::Connection conn = db::Connection::open(db_path());
    db::ensure_schema(conn);
  }

  std::filesystem::path db_path() const { return folder_ / "ti.db"; }

  void seed(std::string_view sql) const {
    db::Connection conn = db::Connection::open(db_path());
    conn.exec(sql);
  }

  void start(std::optional<std::string> key = std::string(kKey),
             std::optional<std::filesystem::path> path = std::nullopt) {
    server_.emplace(TaxiiServerSettings{.db_path = path.value_or(db_path()).string(),
                                        .api_key = std::move(key),
                                        .base_url = "http://0.0.0.0:9000",
                                        .worker_threads = 4,
                                        .recording = {.retry = std::chrono::milliseconds(20),
                                                      .lock_wait = std::chrono::milliseconds(10)},
                                        .between_groups_and_rows = between_reads_},
                    log_);
    client_.emplace("127.0.0.1", server_->port());
    client_->set_url_encode(false);    // targets go out exactly as written
    client_->set_read_timeout(60, 0);  // a sanitizer build on a busy machine answers slowly
  }

  httplib::Headers auth(std::string_view value = {}) const {
    return {{"Authorization", value.empty() ? "Bearer " + std::string(kKey) : std::string(value)}};
  }

  httplib::Result get(const std::string& path, const httplib::Headers& headers) {
    return client_->Get(path, headers);
  }
  httplib::Result get(const std::string& path) { return get(path, auth()); }

  // The objects of one page, and the whole answer.
  Json objects(const std::string& path) {
    auto res = get(path);
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << path;
    return Json::parse(res->body);
  }

  // Every object of `whole` through pages of `limit`, following "next".
  Json walk_pages(const std::string& whole, int limit) {
    Json paged = Json::array();
    std::string path = fmt::format("{}?limit={}", whole, limit);
    for (int pages = 0; pages < 20; ++pages) {
      const Json page = objects(path);
      for (const Json& object : page["objects"]) paged.push_back(object);
      if (page["more"] == false) break;
      path = fmt::format("{}?limit={}&next={}", whole, limit, page["next"].get<std::string>());
    }
    return paged;
  }

  // How many spellings have their identity recorded.
  std::int64_t recorded_count() const {
    db::Connection conn = db::Connection::open(db_path());
    auto count = conn.prepare("SELECT COUNT(*) FROM stix_identities");
    count.step();
    return count.column_int64(0);
  }

  testing::TempFolder folder_;
  std::function<void()> between_reads_;  // given to the server that start() makes
  std::ostringstream log_;
  std::optional<RunningServer> server_;
  std::optional<httplib::Client> client_;
};

constexpr std::string_view kCurated =
    R"({"id":"zelvo-public-iocs","title":"ZelVO Curated IOCs","description":"Indicators curated by ZelVO CTI ingestion","can_read":true,"can_write":false,"media_types":["application/stix+json; version=2.1"]})";
constexpr std::string_view kOsint =
    R"({"id":"osint-taxii-iocs","title":"OSINT TAXII IOCs","description":"Indicators pulled from external TAXII feeds","can_read":true,"can_write":false,"media_types":["application/stix+json; version=2.1"]})";

TEST_F(TaxiiServerTest, AnswersTheFixedRoutesExactly) {
  start();
  const std::string collections = fmt::format(R"({{"collections":[{},{}]}})", kCurated, kOsint);
  const std::string not_found =
      R"({"description":"collection id not found","http_status":"404","title":"Not Found"})";
  const struct {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"/taxii2/", 200,
       R"({"title":"ZelVO TAXII Discovery","description":"ZelVO TI internal TAXII 2.1 service","default":"http://0.0.0.0:9000/taxii2/api/","api_roots":["http://0.0.0.0:9000/taxii2/api/"]})"},
      {"/taxii2/api/", 200,
       R"({"description":"STIX indicators from local ZelVO TI DB","max_content_length":10000000,"title":"ZelVO TAXII API Root","versions":["2.1","2.0"]})"},
      {"/taxii2/api/collections", 200, collections},
      {"/taxii2/api/collections/", 200, collections},
      {"/taxii2/api/collections/zelvo-public-iocs", 200, std::string(kCurated)},
      {"/taxii2/api/collections/osint-taxii-iocs/", 200, std::string(kOsint)},
      {"/taxii2/api/collections/Zelvo-public-iocs", 404, not_found},
      {"/taxii2/api/collections/zelvo-public-iocs%20", 404, not_found},
      {"/taxii2/api/collections/nope/objects", 404, not_found},
      {"/taxii2/api/collections/nope/objects/", 404, not_found},
  };
  for (const auto& c : cases) {
    auto res = get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->body, c.body) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), kMediaType) << c.path;
  }
}

TEST_F(TaxiiServerTest, TheBearerKeyGuardsEveryRouteButTheApiRoot) {
  start();
  const struct {
    std::optional<std::string> header;
    int status;
  } cases[] = {
      {std::nullopt, 401},
      {"Bearer", 401},
      {"Bearer ", 401},
      {"BEARER s3cret-key", 401},
      {"Bearer  s3cret-key", 401},
      {"Bearer s3cret-keyx", 401},
      {"Bearer s3cret-ke", 401},
      {"Basic s3cret-key", 401},
      {"Bearer s3cret-key", 200},
      {"bearer s3cret-key", 200},
  };
  for (const std::string path :
       {"/taxii2/", "/taxii2/api/collections", "/taxii2/api/collections/osint-taxii-iocs",
        "/taxii2/api/collections/zelvo-public-iocs/objects/"}) {
    for (const auto& c : cases) {
      httplib::Headers headers;
      if (c.header) headers.emplace("Authorization", *c.header);
      auto res = get(path, headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status) << path << " with " << c.header.value_or("no header");
      if (c.status == 401) {
        EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
        EXPECT_EQ(res->get_header_value("Content-Type"), kMediaType);
        EXPECT_EQ(Json::parse(res->body)["http_status"], "401");
      }
    }
  }
  for (const auto& headers : {httplib::Headers{}, auth("Bearer wrong")}) {
    auto res = get("/taxii2/api/", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  EXPECT_THAT(log_.str(), ::testing::Not(HasSubstr("s3cret")));
}

TEST_F(TaxiiServerTest, WithoutAKeyEveryRouteIsOpen) {
  start(std::nullopt);
  for (const std::string path : {"/taxii2/", "/taxii2/api/collections",
                                 "/taxii2/api/collections/zelvo-public-iocs/objects"}) {
    auto res = get(path, {});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << path;
  }
}

TEST_F(TaxiiServerTest, RefusesOtherPathsMethodsAndUndecodableRequests) {
  start();
  const struct {
    std::string path;
    int status;
  } gets[] = {
      {"/taxii2", 404},
      {"/taxii2/api", 404},
      {"/", 404},
      {"/taxii2/api/collections/x/other", 404},
      {"/taxii2/api/collections//objects", 404},
      {"/taxii2/api/collections/a%ZZ", 400},
      {"/taxii2/api/collections/%FF%FE/objects", 400},
      {"/taxii2/api/collections/zelvo-public-iocs/objects?limit=-1", 400},
      {"/taxii2/api/collections/zelvo-public-iocs/objects?limit=abc", 400},
      {"/taxii2/api/collections/zelvo-public-iocs/objects?limit=4294967296", 400},
      {"/taxii2/api/collections/zelvo-public-iocs/objects?limit=1&limit=2", 400},
      {"/taxii2/api/collections/zelvo-public-iocs/objects?limit=+5", 400},  // "+" reads as a space
      {"/taxii2/api/collections/zelvo-public-iocs/objects?next=abc", 400},
      {"/taxii2/api/collections/zelvo-public-iocs/objects?x=%ZZ", 400},
      {"/taxii2/api/collections/zelvo-public-iocs/objects?limit=%2B5&added_after=x", 200},
      {"/taxii2/api/collections/zelvo-public-iocs/objects?limit=4294967295", 200},
  };
  // Every refusal is a TAXII error message in the TAXII media type.
  const auto expect_error_message = [](const httplib::Result& res, const std::string& what) {
    EXPECT_EQ(res->get_header_value("Content-Type"), kMediaType) << what;
    const Json body = Json::parse(res->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << what << ": " << res->body;
    EXPECT_TRUE(body["title"].is_string()) << what;
    EXPECT_TRUE(body["description"].is_string()) << what;
    EXPECT_EQ(body["http_status"], std::to_string(res->status)) << what;
  };
  for (const auto& c : gets) {
    // A refusal comes before the key check.
    auto res = get(c.path, {});
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status == 200 ? 401 : c.status) << c.path;
    expect_error_message(res, c.path);
    res = get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    if (c.status != 200) expect_error_message(res, c.path);
  }
  for (const std::string path : {"/taxii2/", "/taxii2/api/", "/taxii2/api/collections/x/objects"}) {
    auto res = client_->Post(path, auth(), "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405) << path;
    EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD");
    expect_error_message(res, "POST " + path);
    res = client_->Delete(path, auth());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405) << path;
  }
  auto res = client_->Post("/elsewhere", auth(), "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  expect_error_message(res, "POST /elsewhere");
  // The HTTP front's own refusals, before any route: a head it cannot read,
  // and one too long.
  res = get("/taxii2/a b");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  expect_error_message(res, "a space in the target");
  res = get("/taxii2/", {{"X-Long", std::string(20000, 'a')}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 431);
  expect_error_message(res, "a long head");
}

TEST_F(TaxiiServerTest, AnAcceptThatAdmitsNoTaxiiTypeAnswers406) {
  start();
  const struct {
    std::optional<std::string> accept;
    int status;
  } cases[] = {
      {std::nullopt, 200},
      {"application/taxii+json;version=2.1", 200},
      {"Application/TAXII+json; Version=2.1", 200},
      {"application/taxii+json", 200},
      {"*/*", 200},
      {"application/*", 200},
      {"text/html, application/taxii+json;version=2.1;q=0.5", 200},
      {"application/taxii+json;version=2.0", 406},
      {"application/json", 406},
      {"text/html", 406},
      {"application/taxii+json;version=2.1;q=0", 406},
      {"*/*;q=0.000", 406},
  };
  for (const std::string path :
       {"/taxii2/", "/taxii2/api/", "/taxii2/api/collections/zelvo-public-iocs/objects"}) {
    for (const auto& c : cases) {
      httplib::Headers headers = auth();
      if (c.accept) headers.emplace("Accept", *c.accept);
      auto res = get(path, headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status) << path << " Accept: " << c.accept.value_or("(none)");
      if (c.status == 406) {
        EXPECT_EQ(res->get_header_value("Content-Type"), kMediaType);
        EXPECT_EQ(Json::parse(res->body)["http_status"], "406");
      }
    }
  }
  // The key is checked first: a refused key learns nothing more.
  auto res = get("/taxii2/", {{"Accept", "text/html"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

TEST_F(TaxiiServerTest, HeadAnswersTheGetStatusAndHeadersWithoutABody) {
  start();
  for (const std::string path : {"/taxii2/", "/taxii2/api/collections/nope",
                                 "/taxii2/api/collections/zelvo-public-iocs/objects"}) {
    auto got = get(path);
    auto head = client_->Head(path, auth());
    ASSERT_TRUE(got && head);
    EXPECT_EQ(head->status, got->status) << path;
    EXPECT_EQ(head->body, "");
    EXPECT_EQ(head->get_header_value("Content-Type"), kMediaType);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(got->body.size()));
  }
  auto refused = client_->Head("/taxii2/", httplib::Headers{});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
}

constexpr std::string_view kCuratedSeed = R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES
 (1, 's', 's', 'https://a.example/1', 't'), (2, 's', 's', 'https://a.example/2', 't'),
 (3, 's', 's', 'https://a.example/3', 't');
INSERT INTO iocs(id, item_id, type, value, first_seen_at, ingested_at) VALUES
 (1, 1, 'ip', '185.220.101.5', '2024-05-01T10:00:00+00:00', NULL),
 (2, 1, 'ip', '2001:db8::1', NULL, '2024-05-02 03:04:05'),
 (3, 1, 'md5', 'D41D8CD98F00B204E9800998ECF8427E', NULL, NULL),
 (4, 1, 'sha1', 'da39a3ee5e6b4b0d3255bfef95601890afd80709', NULL, NULL),
 (5, 1, 'url', 'http://evil.example/a''b\c', 'not a time', NULL),
 (6, 1, 'cve', 'CVE-2024-3400', NULL, NULL),
 (7, 1, 'domain', 'two-hits.example', NULL, NULL),
 (8, 1, 'domain', 'no-hits.example', NULL, NULL),
 (9, 1, 'asn', 'AS13335', NULL, NULL),
 (10, 2, 'ip', '185.220.101.5', NULL, NULL),
 (11, 3, 'ip', '185.220.101.5', NULL, NULL),
 (12, 1, 'email', 'x@evil.example', NULL, NULL),
 (13, 1, 'sha256', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855', NULL, NULL);
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, first_seen, enriched_at) VALUES
 ('185.220.101.5', 'ip', 3, NULL, '2024-05-10T00:00:00+00:00'),
 ('2001:db8::1', 'ip', 9, NULL, NULL),
 ('D41D8CD98F00B204E9800998ECF8427E', 'md5', 50, '2024-04-01T00:00:00Z', NULL),
 ('da39a3ee5e6b4b0d3255bfef95601890afd80709', 'sha1', 4, NULL, NULL),
 ('http://evil.example/a''b\c', 'url', 7, NULL, NULL),
 ('CVE-2024-3400', 'cve', 12, NULL, NULL),
 ('two-hits.example', 'domain', 2, NULL, NULL),
 ('no-hits.example', 'domain', NULL, NULL, NULL),
 ('AS13335', 'asn', 90, NULL, NULL),
 ('x@evil.example', 'email', 3, NULL, NULL),
 ('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855', 'sha256', 3, NULL, NULL);
)sql";

// A page asked again compiles no SQL: its statements, those of its read
// transaction included, were prepared by the first and are kept with the
// connection.
TEST_F(TaxiiServerTest, APageAskedAgainCompilesNoStatement) {
  seed(kCuratedSeed);
  db::CachedConnection conn(db::Connection::open_read_only(db_path()));
  CuratedCache cache;
  std::ostringstream skipped;
  const SkipReporter skips(skipped);
  for (const std::string_view collection : {kCuratedCollectionId, kOsintCollectionId}) {
    const ObjectsPage page{.collection = collection, .limit = 3};
    const std::string first = objects_envelope(conn, page, skips, &cache);
    const std::int64_t compiled = conn.connection().statements_compiled();
    EXPECT_EQ(objects_envelope(conn, page, skips, &cache), first);
    EXPECT_EQ(conn.connection().statements_compiled(), compiled) << collection;
  }
}

TEST_F(TaxiiServerTest, CuratedObjectsAreStixOfEveryType) {
  seed(kCuratedSeed);
  start();
  const Json page = objects("/taxii2/api/collections/zelvo-public-iocs/objects");
  EXPECT_EQ(page["more"], false);
  EXPECT_FALSE(page.contains("next"));
  const Json& got = page["objects"];
  ASSERT_EQ(got.size(), 8u) << page.dump();
  // The first object, member by member and in byte order of the names:
  // created when first seen, modified when enriched, the id made from type
  // and value.
  EXPECT_EQ(
      got[0].dump(),
      R"({"created":"2024-05-01T10:00:00.000Z","id":"indicator--a01a2c96-36c9-50c1-a259-8dc0a6e30679","labels":["malicious-activity"],"modified":"2024-05-10T00:00:00.000Z","pattern":"[ipv4-addr:value = '185.220.101.5']","pattern_type":"stix","spec_version":"2.1","type":"indicator","valid_from":"2024-05-01T10:00:00.000Z"})");
  const auto member = [&](std::size_t i, const char* name) { return got[i][name]; };
  EXPECT_EQ(member(1, "pattern"), "[ipv6-addr:value = '2001:db8::1']");
  EXPECT_EQ(member(1, "valid_from"), "2024-05-02T03:04:05.000Z");
  EXPECT_EQ(member(2, "pattern"), "[file:hashes.MD5 = 'd41d8cd98f00b204e9800998ecf8427e']");
  EXPECT_EQ(member(2, "valid_from"), "2024-04-01T00:00:00.000Z");
  EXPECT_EQ(member(3, "pattern"),
            "[file:hashes.'SHA-1' = 'da39a3ee5e6b4b0d3255bfef95601890afd80709']");
  EXPECT_EQ(member(4, "pattern"), R"([url:value = 'http://evil.example/a\'b\\c'])");
  EXPECT_EQ(member(4, "valid_from"), kEpoch);  // a first-seen text that is no time
  EXPECT_EQ(
      got[5].dump(),
      fmt::format(
          R"({{"created":"{0}","external_references":[{{"external_id":"CVE-2024-3400","source_name":"cve"}}],"id":"vulnerability--cd77d474-64fa-5860-a861-c94a03cec211","modified":"{0}","name":"CVE-2024-3400","spec_version":"2.1","type":"vulnerability"}})",
          kEpoch));
  // The value stored for three items is one object, served once.
  EXPECT_EQ(member(6, "pattern"), "[email-addr:value = 'x@evil.example']");
  EXPECT_THAT(member(7, "pattern").get<std::string>(), HasSubstr("file:hashes.'SHA-256'"));
  std::set<std::string> ids;
  for (const Json& object : got) ids.insert(object["id"].get<std::string>());
  EXPECT_EQ(ids.size(), got.size());
}

TEST_F(TaxiiServerTest, TheSameRowsAreTheSameObjectsInEveryAnswer) {
  seed(kCuratedSeed);
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const Json first = objects(whole);
  // Again later, and again through pages of one: byte for byte the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(objects(whole).dump(), first.dump());
  EXPECT_EQ(walk_pages(whole, 1).dump(), first["objects"].dump());
  // A server started afresh names them the same.
  server_.reset();
  start();
  EXPECT_EQ(objects(whole).dump(), first.dump());
}

// A CVE, a digest and an IPv6 address each in a second spelling.
constexpr std::string_view kSpellingsSeed = R"sql(
INSERT INTO iocs(id, item_id, type, value, first_seen_at, ingested_at) VALUES
 (20, 2, 'cve', 'cve-2024-1234', '2024-03-01T00:00:00+00:00', NULL),
 (21, 3, 'cve', 'CVE-2024-1234', '2024-04-01T00:00:00+00:00', NULL),
 (22, 2, 'md5', 'd41d8cd98f00b204e9800998ecf8427e', '2024-06-01T00:00:00+00:00', NULL),
 (23, 2, 'ip', '2001:DB8:0:0::1', '2023-01-01T00:00:00+00:00', NULL);
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, first_seen, enriched_at) VALUES
 ('cve-2024-1234', 'cve', 5, NULL, NULL), ('CVE-2024-1234', 'cve', 5, NULL, NULL),
 ('d41d8cd98f00b204e9800998ecf8427e', 'md5', 5, NULL, NULL),
 ('2001:DB8:0:0::1', 'ip', 5, '2018-12-16 11:30:52 UTC', NULL);
)sql";

// Every served object of `objects` has the id, "created" and "modified" the
// bundle export of the file gives it, and each id comes once.
void expect_the_exported_objects(const std::filesystem::path& db_path, const Json& objects) {
  db::Connection conn = db::Connection::open(db_path);
  const Json bundle = Json::parse(
      stix_bundle_text(read_stix_source_rows(conn, 1000000), [] { return std::string("b"); }));
  std::map<std::string, Json> served;
  for (const Json& object : objects) served[object["id"].get<std::string>()] = object;
  EXPECT_EQ(served.size(), objects.size());
  ASSERT_EQ(bundle["objects"].size(), objects.size());
  for (const Json& exported : bundle["objects"]) {
    const auto found = served.find(exported["id"].get<std::string>());
    ASSERT_NE(found, served.end()) << exported.dump();
    EXPECT_EQ(exported["created"], found->second["created"]) << exported.dump();
    EXPECT_EQ(exported["modified"], found->second["modified"]) << exported.dump();
  }
}

// Two spellings of a CVE, a digest and an IPv6 address are one object each,
// on every page size, and every object has the id and "created" that the
// bundle export gives it, also after the oldest holder of a value is gone.
TEST_F(TaxiiServerTest, SpellingsOfOneValueAreOneObjectAsInTheExport) {
  seed(kCuratedSeed);
  seed(kSpellingsSeed);
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const Json first = objects(whole)["objects"];
  std::map<std::string, Json> by_id;
  for (const Json& object : first) by_id[object["id"].get<std::string>()] = object;
  EXPECT_EQ(by_id.size(), first.size());
  EXPECT_EQ(first.size(), 9u);  // the seed's eight and the CVE's two spellings as one
  EXPECT_EQ(walk_pages(whole, 2).dump(), first.dump());

  const auto ipv6 = std::find_if(first.begin(), first.end(), [](const Json& object) {
    return object.value("pattern", "") == "[ipv6-addr:value = '2001:db8::1']";
  });
  ASSERT_NE(ipv6, first.end());
  EXPECT_EQ((*ipv6)["created"], "2018-12-16T11:30:52.000Z");  // URLhaus's first sight
  const auto cve = std::find_if(first.begin(), first.end(), [](const Json& object) {
    return object.value("name", "") == "CVE-2024-1234";
  });
  ASSERT_NE(cve, first.end());
  EXPECT_EQ((*cve)["created"], "2024-03-01T00:00:00.000Z");

  // The export names every object it shares with the server alike.
  expect_the_exported_objects(db_path(), first);

  // Once recorded, the oldest spelling's holder goes: the object keeps its
  // "created".
  ASSERT_TRUE(test::eventually([&] { return recorded_count() == 12; }));
  seed("DELETE FROM iocs WHERE id = 20;");
  server_.reset();
  start();
  const Json after = objects(whole)["objects"];
  const auto kept = std::find_if(after.begin(), after.end(), [](const Json& object) {
    return object.value("name", "") == "CVE-2024-1234";
  });
  ASSERT_NE(kept, after.end());
  EXPECT_EQ(*kept, *cve);
}

// Object id -> "created" of a list of objects; fails on an id met twice.
std::map<std::string, std::string> created_by_id(const Json& objects) {
  std::map<std::string, std::string> created;
  for (const Json& object : objects) {
    EXPECT_TRUE(created.emplace(object["id"], object["created"]).second) << object.dump();
  }
  return created;
}

// A file the server may only read: one object per id, each with the
// "created" its recording would give, the same on every request and in the
// export read from the same file; nothing is written and the failure to
// record is reported once.
TEST_F(TaxiiServerTest, AReadOnlyDatabaseServesOneObjectPerIdAsRecordingWould) {
  seed(kCuratedSeed);
  seed(kSpellingsSeed);
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  server_.reset();
  start(std::string(kKey), "file:" + db_path().string() + "?mode=ro");
  const Json first = objects(whole)["objects"];
  EXPECT_EQ(first.size(), 9u);
  const std::map<std::string, std::string> served = created_by_id(first);
  EXPECT_EQ(served.size(), 9u);
  for (int again = 0; again < 3; ++again) EXPECT_EQ(objects(whole)["objects"], first);
  EXPECT_EQ(walk_pages(whole, 2), first);
  ASSERT_TRUE(
      test::eventually([&] { return log_.str().find("cannot be written") != std::string::npos; }));
  EXPECT_EQ(recorded_count(), 0);

  db::Connection read_only = db::Connection::open_read_only(db_path());
  const Json bundle = Json::parse(
      stix_bundle_text(read_stix_source_rows(read_only, 70), [] { return std::string("b"); }));
  EXPECT_EQ(created_by_id(bundle["objects"]), served);

  // A server that can write records the same times.
  server_.reset();
  start();
  objects(whole);
  ASSERT_TRUE(test::eventually([&] { return recorded_count() == 12; }));
  EXPECT_EQ(objects(whole)["objects"], first);
  const std::string log = log_.str();
  EXPECT_EQ(log.find("cannot be written"), log.rfind("cannot be written"));
}

// A write lock held elsewhere past every wait: pages are answered while it
// is held, one object per id, and once it is let go the server records the
// identities on its own, with the times it served.
TEST_F(TaxiiServerTest, ALockHeldElsewhereNeitherStallsPagesNorStopsTheRecording) {
  seed(kCuratedSeed);
  seed(kSpellingsSeed);
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  db::Connection holder = db::Connection::open(db_path());
  holder.exec("BEGIN IMMEDIATE");
  start();
  const Json first = objects(whole)["objects"];
  EXPECT_EQ(created_by_id(first).size(), 9u);
  ASSERT_TRUE(test::eventually([&] { return log_.str().find("locked") != std::string::npos; }));
  EXPECT_EQ(objects(whole)["objects"], first);
  holder.exec("COMMIT");
  ASSERT_TRUE(test::eventually([&] { return recorded_count() == 12; }));
  EXPECT_EQ(objects(whole)["objects"], first);
}

TEST_F(TaxiiServerTest, PagesWalkEveryRowOnceThroughNext) {
  std::string sql =
      "INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', "
      "'t');\n";
  for (int i = 1; i <= 23; ++i) {
    sql += fmt::format(
        "INSERT INTO iocs(item_id, type, value) VALUES (1, 'domain', 'd{0}.example');\n"
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('d{0}.example', 'domain', "
        "{1});\n",
        i, i % 4 == 0 ? 1 : 5);  // every fourth is not served
  }
  seed(sql);
  start();
  std::multiset<std::string> seen;
  std::string path = "/taxii2/api/collections/zelvo-public-iocs/objects?limit=4";
  int pages = 0;
  for (;;) {
    const Json page = objects(path);
    ++pages;
    ASSERT_LE(page["objects"].size(), 4u);
    for (const Json& object : page["objects"]) seen.insert(object["pattern"].get<std::string>());
    if (page["more"] == false) {
      EXPECT_FALSE(page.contains("next"));
      break;
    }
    ASSERT_EQ(page["objects"].size(), 4u);
    path = "/taxii2/api/collections/zelvo-public-iocs/objects?limit=4&next=" +
           page["next"].get<std::string>();
    ASSERT_LT(pages, 20);
  }
  EXPECT_EQ(pages, 5);  // 18 objects: 4+4+4+4+2
  EXPECT_EQ(seen.size(), 18u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 18u);
  // A limit of exactly what remains says there is no more.
  const Json all = objects("/taxii2/api/collections/zelvo-public-iocs/objects?limit=18");
  EXPECT_EQ(all["objects"].size(), 18u);
  EXPECT_EQ(all["more"], false);
  // 0 counts as 1.
  EXPECT_EQ(objects("/taxii2/api/collections/zelvo-public-iocs/objects?limit=0")["objects"].size(),
            1u);
}

TEST_F(TaxiiServerTest, OsintObjectsComeBackSortedAndCompact) {
  start();
  // Before taxii-ingest ever ran there is no table: an empty envelope.
  EXPECT_EQ(get("/taxii2/api/collections/osint-taxii-iocs/objects")->body,
            R"({"objects":[],"more":false})");
  seed(R"sql(
CREATE TABLE IF NOT EXISTS stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);
INSERT INTO stix_objects VALUES
 ('indicator--1', 'indicator', '{ "type": "indicator", "id": "indicator--1", "b": {"z": 1, "a": [1.5, 2]} }'),
 ('malware--1', 'malware', '{"type": "malware"}'),
 ('indicator--2', 'indicator', 'not json'),
 ('indicator--3', 'indicator', '[1, 2]'),
 ('indicator--4', 'indicator', NULL),
 ('indicator--5', 'indicator', '{"type":"indicator","id":"indicator--5"}');
)sql");
  // Nested past what the outside reader takes: skipped, as taxii-ingest would
  // have refused it.
  seed(fmt::format(
      "INSERT INTO stix_objects VALUES ('indicator--6', 'indicator', '{{\"a\":{}{}}}');",
      std::string(600, '['), std::string(600, ']')));
  auto res = get("/taxii2/api/collections/osint-taxii-iocs/objects");
  ASSERT_TRUE(res);
  EXPECT_EQ(
      res->body,
      R"({"objects":[{"b":{"a":[1.5,2],"z":1},"id":"indicator--1","type":"indicator"},{"id":"indicator--5","type":"indicator"}],"more":false})");
  EXPECT_THAT(log_.str(), HasSubstr("[taxii] stix_objects row 3 is not a JSON object"));
  EXPECT_THAT(log_.str(), HasSubstr("row 4 "));
  EXPECT_THAT(log_.str(), HasSubstr("row 5 "));
  EXPECT_THAT(log_.str(), HasSubstr("row 7 "));
  const Json first = objects("/taxii2/api/collections/osint-taxii-iocs/objects?limit=1");
  EXPECT_EQ(first["more"], true);
  const Json rest = objects("/taxii2/api/collections/osint-taxii-iocs/objects?next=" +
                            first["next"].get<std::string>());
  EXPECT_EQ(rest["objects"].size(), 1u);
  EXPECT_EQ(rest["objects"][0]["id"], "indicator--5");
}

TEST_F(TaxiiServerTest, ADatabaseThatCannotBeOpenedAnswers500AndIsNotCreated) {
  const auto missing = folder_ / "missing.db";
  const auto not_a_database = folder_.write("junk.db", std::string(4096, 'x'));
  for (const auto& path : {missing, not_a_database}) {
    log_.str("");
    server_.reset();
    start(std::string(kKey), path);
    auto res = get("/taxii2/api/collections/zelvo-public-iocs/objects");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500) << path;
    EXPECT_EQ(Json::parse(res->body)["http_status"], "500");
    EXPECT_THAT(log_.str(), HasSubstr("[taxii] objects of zelvo-public-iocs: database error"));
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(TaxiiServerTest, AQueryTheDatabaseCannotPrepareAnswersAnEmptyEnvelope) {
  seed(kCuratedSeed);
  seed("CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);");
  start();
  const std::string curated = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const std::string osint = "/taxii2/api/collections/osint-taxii-iocs/objects";
  EXPECT_EQ(objects(curated)["objects"].size(), 8u);
  EXPECT_EQ(objects(osint)["objects"].size(), 0u);
  // The statements kept from these requests no longer prepare.
  seed("DROP TABLE ioc_enrichment; DROP TABLE stix_objects;");
  for (const std::string& path : {curated, osint}) {
    auto res = get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"objects":[],"more":false})");
  }
  EXPECT_THAT(log_.str(), HasSubstr("[taxii] prepare failed err=no such table: ioc_enrichment"));
  EXPECT_THAT(log_.str(), ::testing::Not(HasSubstr("stix_objects")));
}

// One served curated indicator for `domain`, in a database of its own.
std::string one_indicator(std::string_view domain) {
  return fmt::format(
      "INSERT INTO items(source, source_url, item_url, title) VALUES ('s', 's', '{0}', 't');\n"
      "INSERT INTO iocs(item_id, type, value) VALUES (last_insert_rowid(), 'domain', '{0}');\n"
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('{0}', 'domain', 5);\n",
      domain);
}

TEST_F(TaxiiServerTest, TheObjectsRouteReadsTheFileThePathNamesNow) {
  // Without a write-ahead log, so that a file renamed over the path carries
  // its whole content.
  seed("PRAGMA journal_mode=DELETE;" + one_indicator("first.example"));
  start();
  const auto served = [&] {
    const Json page = objects("/taxii2/api/collections/zelvo-public-iocs/objects");
    std::vector<std::string> patterns;
    for (const Json& object : page["objects"]) patterns.push_back(object["pattern"]);
    return patterns;
  };
  EXPECT_THAT(served(), ::testing::ElementsAre("[domain-name:value = 'first.example']"));
  {
    db::Connection other = db::Connection::open(folder_ / "other.db");
    db::ensure_schema(other);
    other.exec("PRAGMA journal_mode=DELETE;" + one_indicator("second.example"));
  }
  std::filesystem::rename(folder_ / "other.db", db_path());
  EXPECT_THAT(served(), ::testing::ElementsAre("[domain-name:value = 'second.example']"));

  std::filesystem::remove(db_path());
  auto res = get("/taxii2/api/collections/zelvo-public-iocs/objects");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(Json::parse(res->body)["http_status"], "500");
  EXPECT_THAT(log_.str(), HasSubstr("[taxii] objects of zelvo-public-iocs: database error"));
  EXPECT_FALSE(std::filesystem::exists(db_path()));

  SetUp();
  seed(one_indicator("third.example"));
  EXPECT_THAT(served(), ::testing::ElementsAre("[domain-name:value = 'third.example']"));
}

// Another process (nobody's, in its own folder) commits rows that only its
// log holds and keeps its connection, while the server reads the same
// database. The database is moved aside and a backup put at its path: the
// server never touches the other process's log and never answers from the
// two at once; that process goes on committing; once it is done, the server
// serves the backup. Every committed row is in the moved file, the backup
// keeps its own, and each file is whole.
TEST_F(TaxiiServerTest, ADatabaseReplacedUnderTheServerLeavesTheOtherProcesssLogAlone) {
  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  std::filesystem::permissions(folder_.path(), static_cast<std::filesystem::perms>(0755));
  const std::filesystem::path service = folder_ / "service";
  std::filesystem::create_directory(service);
  ASSERT_EQ(::chown(service.c_str(), 65534, 65534), 0);
  const std::filesystem::path path = service / "ti.db";
  const std::filesystem::path backup = folder_ / "backup.db";
  {
    db::Connection conn = db::Connection::open(backup);
    db::ensure_schema(conn);
    conn.exec(one_indicator("backup.example"));
  }
  const auto rows = [](int from) {
    std::string sql = "BEGIN;";
    for (int n = from; n < from + 300; ++n) sql += one_indicator(fmt::format("d{}.example", n));
    return sql + "COMMIT;";
  };
  std::optional<db::Connection> other;
  test::StepsAsNobody writer({[&] {
                                other.emplace(db::Connection::open(path));
                                db::ensure_schema(*other);
                                other->exec("PRAGMA wal_autocheckpoint=0;" + rows(0));
                              },
                              [&] { other->exec(rows(300)); }, [&] { other.reset(); }});
  start(std::string(kKey), path);
  const std::string curated = "/taxii2/api/collections/zelvo-public-iocs/objects?limit=5000";
  EXPECT_EQ(objects(curated)["objects"].size(), 300u);
  std::filesystem::rename(path, service / "old.db");
  std::filesystem::copy_file(backup, path);
  const auto res = get(curated);
  ASSERT_TRUE(res);
  if (res->status == 200) {
    EXPECT_EQ(Json::parse(res->body)["objects"].size(), 1u) << res->body;
  }
  ASSERT_TRUE(writer.next());
  ASSERT_TRUE(writer.next());
  EXPECT_TRUE(writer.finish());
  const Json served = objects(curated);
  ASSERT_EQ(served["objects"].size(), 1u);
  EXPECT_EQ(served["objects"][0]["pattern"], "[domain-name:value = 'backup.example']");
  server_.reset();
  for (const auto& [file, count] :
       std::vector<std::pair<std::filesystem::path, int>>{{service / "old.db", 600}, {path, 1}}) {
    db::Connection conn = db::Connection::open_existing(file);
    auto check = conn.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.column_text(0), "ok") << file;
    auto counted = conn.prepare("SELECT count(*) FROM iocs");
    ASSERT_TRUE(counted.step());
    EXPECT_EQ(counted.column_int64(0), count) << file;
  }
}

TEST_F(TaxiiServerTest, ServedObjectsPassTheStixSchemas) {
  seed(kCuratedSeed);
  start();
  const Json page = objects("/taxii2/api/collections/zelvo-public-iocs/objects");
  ASSERT_FALSE(page["objects"].empty());
  Json bundle = {{"type", "bundle"},
                 {"id", "bundle--00000000-0000-4000-8000-000000000000"},
                 {"objects", page["objects"]}};
  const auto path = folder_.write("served.json", bundle.dump(2));
  const auto check = test::check_stix_bundles({path});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Rows that try the writer of the served and exported objects: characters of
// several bytes, bytes that are not UTF-8, a control character, quotes and
// backslashes, spellings of a digest, an IPv6 address and a CVE, values
// without a score, without hits or without a first sight, an enrichment
// later than the first sight, a value stored for two items, and stored OSINT
// objects of the same kinds.
constexpr std::string_view kWriterSeed = R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES
 (1, 's', 's', 'https://a.example/1', 't'), (2, 's', 's', 'https://a.example/2', 't');
INSERT INTO iocs(id, item_id, type, value, first_seen_at, ingested_at) VALUES
 (1, 1, 'ip', '2001:DB8:0:0::1', NULL, '2024-05-02 03:04:05'),
 (2, 1, 'md5', 'D41D8CD98F00B204E9800998ECF8427E', '2024-05-01T10:00:00+00:00', NULL),
 (3, 1, 'sha1', 'da39a3ee5e6b4b0d3255bfef95601890afd80709', NULL, NULL),
 (4, 1, 'sha256', 'E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855', NULL, NULL),
 (5, 1, 'url', 'http://evil.example/it''s\dir\?q="x"', '2024-03-03T03:03:03.5+02:00', NULL),
 (6, 1, 'url', 'http://bad.example/' || CAST(X'FF' AS TEXT) || char(9) || 'x' || CAST(X'E29C' AS TEXT), NULL, NULL),
 (7, 1, 'domain', 'bücher.example', NULL, NULL),
 (8, 1, 'email', 'o''brien@évil.example', NULL, NULL),
 (9, 1, 'cve', 'cve-2024-3400', NULL, NULL),
 (10, 1, 'domain', 'no-score.example', NULL, '2024-01-01 00:00:00'),
 (11, 1, 'domain', 'no-hits.example', NULL, NULL),
 (12, 1, 'ip', '185.220.101.5', '2024-05-01T10:00:00+00:00', NULL),
 (13, 2, 'ip', '185.220.101.5', '2024-05-03T10:00:00+00:00', NULL),
 (14, 2, 'cve', 'CVE-24-1', NULL, NULL),
 (15, 2, 'url', 'http://x.example/😀/"\\', NULL, NULL);
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score, vt_hits, first_seen, enriched_at) VALUES
 ('2001:DB8:0:0::1', 'ip', 40, 8, '2018-12-16 11:30:52 UTC', NULL),
 ('D41D8CD98F00B204E9800998ECF8427E', 'md5', 90, 45, NULL, '2024-06-01T00:00:00Z'),
 ('da39a3ee5e6b4b0d3255bfef95601890afd80709', 'sha1', 10, 3, NULL, NULL),
 ('E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855', 'sha256', 5, 12, NULL, NULL),
 ('http://evil.example/it''s\dir\?q="x"', 'url', 70, 25, NULL, '2024-05-20 08:00:00'),
 ('http://bad.example/' || CAST(X'FF' AS TEXT) || char(9) || 'x' || CAST(X'E29C' AS TEXT), 'url', 1, 4, NULL, NULL),
 ('bücher.example', 'domain', 2, 6, '2024-02-02T02:02:02Z', NULL),
 ('o''brien@évil.example', 'email', 3, 3, NULL, NULL),
 ('cve-2024-3400', 'cve', NULL, 19, NULL, '2024-04-04T04:04:04Z'),
 ('no-score.example', 'domain', NULL, 5, NULL, '2024-05-05T05:05:05Z'),
 ('no-hits.example', 'domain', 50, NULL, NULL, NULL),
 ('185.220.101.5', 'ip', 30, 9, NULL, '2024-05-10T00:00:00+00:00'),
 ('CVE-24-1', 'cve', 1, 3, NULL, NULL),
 ('http://x.example/😀/"\\', 'url', 100, 100, 'not a time', NULL);
CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);
INSERT INTO stix_objects VALUES
 ('indicator--1', 'indicator', '{"type":"indicator","name":"caf\u00e9 ☕ \"q\" \\ \u0007","n":[1e2,-0.0,12345678901234567890,0.1]}'),
 ('indicator--2', 'indicator', '{"z":{"b":' || CAST(X'22FF22' AS TEXT) || ',"a":null},"a":true,"a":false}'),
 ('indicator--3', 'indicator', '  {"id":"indicator--3"}  '),
 ('indicator--4', 'indicator', '{"unclosed":');
)sql";

// The 200 bodies the objects route gives for kWriterSeed: each request on
// one line, its body on the next.
std::string served_bodies(const std::function<std::string(const std::string&)>& body_of) {
  std::string out;
  for (const std::string path : {"/taxii2/api/collections/zelvo-public-iocs/objects",
                                 "/taxii2/api/collections/zelvo-public-iocs/objects?limit=5",
                                 "/taxii2/api/collections/zelvo-public-iocs/objects?limit=5&next=6",
                                 "/taxii2/api/collections/osint-taxii-iocs/objects"}) {
    out += path + '\n' + body_of(path) + '\n';
  }
  return out;
}

// The served objects and the exported bundle of the same rows stay byte for
// byte what they were when these files were recorded.
TEST_F(TaxiiServerTest, ServedAndExportedTextsOfTrickyRowsAreTheRecordedBytes) {
  seed(kWriterSeed);
  start();
  const auto body_of = [&](const std::string& path) {
    auto res = get(path);
    EXPECT_TRUE(res && res->status == 200) << path;
    return res ? res->body : std::string();
  };
  const std::string bodies = served_bodies(body_of);
  testing::expect_golden(bodies, "publish/taxii_served_bodies.txt");
  // Served again (from the kept answers and objects): the same bytes.
  EXPECT_EQ(served_bodies(body_of), bodies);

  db::Connection conn = db::Connection::open(db_path());
  testing::expect_golden(
      stix_bundle_text(read_stix_source_rows(conn, kStixExportLimit),
                       [] { return std::string("00000000-0000-4000-8000-000000000001"); }),
      "publish/stix_bundle_of_tricky_rows.json");
}

// Every served curated object is the exported object of the same id, less
// what only the export writes, byte for byte once both are written compactly.
// The export adds the enrichment's figures ("confidence", "description"),
// the first sight ("x_zelvo_first_seen"), an indicator's "name" and labels by
// type, and quotes the MD5 hash name in a pattern; the served indicator
// carries the one label "malicious-activity" and a vulnerability none.
TEST_F(TaxiiServerTest, ServedObjectsAreTheExportedObjectsLessTheExportsOwnMembers) {
  seed(kWriterSeed);
  start();
  const std::string body = get("/taxii2/api/collections/zelvo-public-iocs/objects")->body;
  // Written compactly again, the served envelope is the bytes served.
  EXPECT_EQ(dump_json(Json::parse(body)), body);
  const nlohmann::json served = nlohmann::json::parse(body)["objects"];

  db::Connection conn = db::Connection::open(db_path());
  const nlohmann::json bundle = nlohmann::json::parse(
      stix_bundle_text(read_stix_source_rows(conn, kStixExportLimit), [] { return "b"; }));
  std::map<std::string, nlohmann::json> exported;
  for (const nlohmann::json& object : bundle["objects"]) {
    exported[object["id"].get<std::string>()] = object;
  }
  ASSERT_EQ(exported.size(), served.size());
  ASSERT_EQ(served.size(), 13u);

  for (const nlohmann::json& object : served) {
    const auto found = exported.find(object["id"].get<std::string>());
    ASSERT_NE(found, exported.end()) << object.dump();
    nlohmann::json expected = found->second;
    for (const char* own : {"confidence", "description", "x_zelvo_first_seen", "labels"}) {
      expected.erase(own);
    }
    if (expected["type"] == "indicator") {
      expected.erase("name");
      expected["labels"] = nlohmann::json::array({"malicious-activity"});
      std::string pattern = expected["pattern"];
      if (pattern.starts_with("[file:hashes.'MD5'")) pattern.replace(13, 5, "MD5");
      expected["pattern"] = pattern;
    }
    EXPECT_EQ(dump_json(object), dump_json(expected));
  }
}

// What a TAXII 2.1 client checks of every answer it reads: the Content-Type
// holds every token of the Accept sent (blanks ignored, split at ";") and is
// the TAXII type; here it must also be the exact text.
void expect_taxii_media_type(const httplib::Result& res, const std::string& path) {
  ASSERT_TRUE(res) << path;
  const std::string type = res->get_header_value("Content-Type");
  EXPECT_EQ(type, kMediaType) << path;
  const auto tokens = [](std::string text) {
    std::erase(text, ' ');
    std::set<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ';');) parts.insert(part);
    return parts;
  };
  const std::set<std::string> sent = tokens(std::string(kMediaType));
  const std::set<std::string> got = tokens(type);
  EXPECT_TRUE(std::includes(got.begin(), got.end(), sent.begin(), sent.end())) << type;
}

TEST_F(TaxiiServerTest, AClientWalksDiscoveryCollectionsAndEveryPageAsTaxiiRequires) {
  std::string sql = std::string(kCuratedSeed) +
                    "CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);\n";
  for (int i = 1; i <= 7; ++i) {
    sql += fmt::format(
        "INSERT INTO stix_objects VALUES ('indicator--{0}', 'indicator', "
        "'{{\"id\":\"indicator--{0}\",\"spec_version\":\"2.1\",\"type\":\"indicator\"}}');\n",
        i);
  }
  seed(sql);
  start();
  httplib::Headers headers = auth();
  headers.emplace("Accept", std::string(kMediaType));
  const auto read = [&](const std::string& path) {
    auto res = client_->Get(path, headers);
    expect_taxii_media_type(res, path);
    EXPECT_EQ(res->status, 200) << path;
    return Json::parse(res->body);
  };
  const Json discovery = read("/taxii2/");
  ASSERT_TRUE(discovery["title"].is_string());
  ASSERT_EQ(discovery["api_roots"].size(), 1u);
  EXPECT_EQ(discovery["api_roots"][0], discovery["default"]);
  const std::string root_url = discovery["default"];
  const std::string root = root_url.substr(root_url.find("/taxii2/"));
  const Json api_root = read(root);
  EXPECT_TRUE(api_root["title"].is_string());
  EXPECT_TRUE(api_root["versions"].is_array() && !api_root["versions"].empty());
  EXPECT_TRUE(api_root["max_content_length"].is_number_integer());
  const Json collections = read(root + "collections/");
  ASSERT_EQ(collections["collections"].size(), 2u);
  std::map<std::string, std::size_t> served;
  for (const Json& collection : collections["collections"]) {
    for (const char* member : {"id", "title"}) EXPECT_TRUE(collection[member].is_string());
    for (const char* member : {"can_read", "can_write"})
      EXPECT_TRUE(collection[member].is_boolean());
    const std::string id = collection["id"];
    EXPECT_EQ(read(root + "collections/" + id + "/"), collection);
    const auto key = [](const Json& object) {
      for (const char* member : {"type", "id", "spec_version"}) {
        EXPECT_TRUE(object[member].is_string()) << object.dump();
      }
      return object["id"].get<std::string>();
    };
    // Pages of 3, through "next" until "more" is false.
    std::multiset<std::string> walked;
    std::string next;
    for (int pages = 0;; ++pages) {
      ASSERT_LT(pages, 10);
      std::string path = root + "collections/" + id + "/objects/?limit=3";
      if (!next.empty()) path += "&next=" + next;
      const Json page = read(path);
      ASSERT_TRUE(page["more"].is_boolean()) << page.dump();
      for (const Json& object : page["objects"]) walked.insert(key(object));
      if (!page["more"].get<bool>()) {
        EXPECT_FALSE(page.contains("next"));
        break;
      }
      EXPECT_EQ(page["objects"].size(), 3u);
      ASSERT_TRUE(page["next"].is_string() && !page["next"].get<std::string>().empty());
      next = page["next"];
    }
    // Every object exactly once: the pages hold what one whole answer holds.
    const Json whole = read(root + "collections/" + id + "/objects");
    EXPECT_EQ(whole["more"], false);
    std::multiset<std::string> all;
    for (const Json& object : whole["objects"]) all.insert(key(object));
    EXPECT_EQ(walked, all) << id;
    served[id] = walked.size();
  }
  EXPECT_EQ(served["zelvo-public-iocs"], 8u);
  EXPECT_EQ(served["osint-taxii-iocs"], 7u);
}

// CVE ids stored in lower case first, then each again in capitals, then
// domains; every value enriched, so each CVE id is one object of two rows.
std::string twin_cve_seed(int twins, int domains) {
  return fmt::format(R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO iocs(item_id, type, value) SELECT 1, 'cve', printf('cve-2031-%05d', i) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO iocs(item_id, type, value) SELECT 1, 'cve', printf('CVE-2031-%05d', i) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1})
INSERT INTO iocs(item_id, type, value) SELECT 1, 'domain', printf('d%d.example', i) FROM n;
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) SELECT value, type, 5 FROM iocs;
)sql",
                     twins, domains);
}

// Rows that give no object (the second spelling of an id) do not count:
// every page but the last holds the limit, "more" is true only when an
// object follows, and each object comes once.
TEST_F(TaxiiServerTest, EveryPageButTheLastIsFullWhereSecondSpellingsAreSkipped) {
  constexpr int kTwins = 600;
  constexpr int kDomains = 40;
  seed(twin_cve_seed(kTwins, kDomains));
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  for (const std::size_t limit : {1u, 7u, 100u, 1000u}) {
    std::set<std::string> ids;
    std::string path = fmt::format("{}?limit={}", whole, limit);
    for (int pages = 0;; ++pages) {
      ASSERT_LT(pages, 1000) << limit;
      const Json page = objects(path);
      const std::size_t size = page["objects"].size();
      for (const Json& object : page["objects"]) {
        EXPECT_TRUE(ids.insert(object["id"].get<std::string>()).second) << object.dump();
      }
      if (page["more"] == false) {
        EXPECT_GE(size, 1u) << limit;
        EXPECT_LE(size, limit);
        break;
      }
      ASSERT_EQ(size, limit) << "page " << pages << " of limit " << limit;
      path = fmt::format("{}?limit={}&next={}", whole, limit, page["next"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), std::size_t{kTwins + kDomains}) << limit;
  }
}

// A second spelling stored by another program between the read of the
// spelling groups and the read of the rows: the page and the export read
// one snapshot, so no answer or bundle holds an id twice; the next answer
// sees both spellings as one object.
TEST_F(TaxiiServerTest, ASpellingStoredBetweenTheTwoReadsIsNeverASecondObject) {
  seed(R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't');
INSERT INTO iocs(item_id, type, value) VALUES (1, 'cve', 'cve-2031-00001'),
  (1, 'cve', 'cve-2031-00002'), (1, 'domain', 'd.example');
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) SELECT value, type, 5 FROM iocs;
)sql");
  const auto store_capitals = [this](std::string_view value) {
    return [this, value, stored = std::make_shared<std::atomic<bool>>(false)] {
      if (stored->exchange(true)) return;
      seed(fmt::format(
          "INSERT INTO iocs(item_id, type, value) VALUES (1, 'cve', '{0}');\n"
          "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('{0}', 'cve', 5);",
          value));
    };
  };
  between_reads_ = store_capitals("CVE-2031-00001");
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const Json during = objects(whole)["objects"];
  EXPECT_EQ(created_by_id(during).size(), 3u);
  EXPECT_EQ(during.size(), 3u);
  const Json after = objects(whole)["objects"];
  EXPECT_EQ(created_by_id(after).size(), 3u);
  EXPECT_EQ(after.size(), 3u);

  db::Connection conn = db::Connection::open(db_path());
  const Json bundle = Json::parse(stix_bundle_text(
      read_stix_source_rows(conn, 70, store_capitals("CVE-2031-00002")), [] { return "b"; }));
  EXPECT_EQ(created_by_id(bundle["objects"]).size(), 3u);
  const Json again = Json::parse(
      stix_bundle_text(read_stix_source_rows(conn, 70), [] { return std::string("b"); }));
  EXPECT_EQ(created_by_id(again["objects"]).size(), 3u);
}

// Spellings of one object enriched at different times: the object has one
// "modified", the latest, in every answer and in the export, whichever
// spelling was stored first.
TEST_F(TaxiiServerTest, SpellingsEnrichedAtDifferentTimesGiveOneModified) {
  seed(R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't');
INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES
 (1, 1, 'cve', 'cve-2031-00001', '2023-01-01T00:00:00+00:00'),
 (2, 1, 'cve', 'cve-2031-00002', '2023-01-01T00:00:00+00:00'),
 (3, 1, 'cve', 'CVE-2031-00001', '2023-02-01T00:00:00+00:00'),
 (4, 1, 'cve', 'CVE-2031-00002', '2023-02-01T00:00:00+00:00');
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at) VALUES
 ('cve-2031-00001', 'cve', 5, '2024-01-01 00:00:00'),
 ('CVE-2031-00001', 'cve', 5, '2024-06-01 00:00:00'),
 ('cve-2031-00002', 'cve', 5, '2024-06-01 00:00:00'),
 ('CVE-2031-00002', 'cve', 5, '2024-01-01 00:00:00');
)sql");
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const Json served = objects(whole)["objects"];
  ASSERT_EQ(served.size(), 2u);
  std::map<std::string, std::string> modified;
  for (const Json& object : served) {
    EXPECT_EQ(object["modified"], "2024-06-01T00:00:00.000Z") << object.dump();
    modified[object["id"]] = object["modified"];
  }
  EXPECT_EQ(walk_pages(whole, 1), served);
  db::Connection conn = db::Connection::open(db_path());
  const Json bundle = Json::parse(
      stix_bundle_text(read_stix_source_rows(conn, 70), [] { return std::string("b"); }));
  ASSERT_EQ(bundle["objects"].size(), 2u);
  for (const Json& object : bundle["objects"]) {
    EXPECT_EQ(object["modified"], modified[object["id"]]) << object.dump();
  }
}

// Serves the file read-only and asks for a page, the same page again and
// another page; true when each answer was whole and the spelling groups
// were read for the first only.
bool read_only_pages_read_the_groups_once(const std::string& db_path) {
  std::ostringstream log;
  const RunningServer server({.db_path = db_path, .base_url = "http://127.0.0.1:0"}, log);
  httplib::Client client("127.0.0.1", server.port());
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const auto page_size = [&](const std::string& path) {
    const auto res = client.Get(path);
    return res && res->status == 200 ? Json::parse(res->body)["objects"].size() : 0;
  };
  const std::size_t before = StixSpellings::reads_so_far();
  const bool whole_pages = page_size(whole + "?limit=3") == 3 && page_size(whole) == 9;
  const std::size_t after_first = StixSpellings::reads_so_far();
  const bool again = page_size(whole + "?limit=3") == 3 && page_size(whole) == 9 &&
                     page_size(whole + "?limit=4") == 4;
  return whole_pages && again && after_first > before &&
         StixSpellings::reads_so_far() == after_first;
}

// A file the server may only read, while the program that writes it keeps
// it open: as another user where the test may switch to one, else through
// a write-ahead index opened read-only. A page asked for again, and another
// page, do not read the spelling groups again.
TEST_F(TaxiiServerTest, PagesOfAReadOnlyFileReadTheSpellingGroupsOnce) {
  seed(kCuratedSeed);
  seed(kSpellingsSeed);
  db::Connection writer = db::Connection::open(db_path());  // keeps -wal and -shm
  writer.exec(
      "INSERT INTO items(id, source, source_url, item_url, title) "
      "VALUES (99, 's', 's', 'u99', 't')");
  ASSERT_EQ(::chmod(db_path().c_str(), 0444), 0);
  if (!test::can_act_as_nobody()) {
    EXPECT_TRUE(read_only_pages_read_the_groups_once("file:" + db_path().string() +
                                                     "?mode=ro&readonly_shm=1"));
    return;
  }
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  // No other thread runs here (every server of this fixture has stopped), so
  // the child may serve as any program would.
  const auto said = test::as_user("nobody", [&] {
    return std::string(read_only_pages_read_the_groups_once(db_path().string()) ? "once" : "again");
  });
  ASSERT_TRUE(said) << "the user could not be switched";
  EXPECT_EQ(*said, "once") << "a page was not whole or read the groups again";
}

// The server's own recording of identities writes nothing the spelling
// groups are read from, so pages after it keep the groups read before it
// and serve the same objects; a commit that stores an indicator has them
// read once again.
TEST_F(TaxiiServerTest, RecordingIdentitiesKeepsTheSpellingGroupsAStoredIndicatorDoesNot) {
  seed(kCuratedSeed);
  seed(kSpellingsSeed);
  db::Connection writer = db::Connection::open(db_path());  // keeps the log and its frames
  writer.exec(
      "INSERT INTO items(id, source, source_url, item_url, title) "
      "VALUES (99, 's', 's', 'u99', 't')");
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const Json before_recording = objects(whole)["objects"];
  ASSERT_EQ(before_recording.size(), 9u);
  const std::size_t reads = StixSpellings::reads_so_far();
  for (int waits = 0; recorded_count() < 12 && waits < 6000; ++waits) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(recorded_count(), 12);  // every spelling
  EXPECT_EQ(walk_pages(whole, 4).dump(), before_recording.dump());
  EXPECT_EQ(StixSpellings::reads_so_far(), reads);

  // A second spelling of the recorded digest: one object still, with the
  // time recorded for it.
  writer.exec(
      "INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES "
      "(30, 99, 'sha1', 'DA39A3EE5E6B4B0D3255BFEF95601890AFD80709', '2020-01-01T00:00:00Z');"
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES "
      "('DA39A3EE5E6B4B0D3255BFEF95601890AFD80709', 'sha1', 5)");
  EXPECT_EQ(objects(whole)["objects"].dump(), before_recording.dump());
  EXPECT_EQ(walk_pages(whole, 4).dump(), before_recording.dump());
  EXPECT_EQ(StixSpellings::reads_so_far(), reads + 1);
}

// The curated values of a file made apart, first seen at `seen` and
// recorded there.
void make_recorded_file(const std::filesystem::path& path, std::string_view seen) {
  db::Connection conn = db::Connection::open(path);
  db::ensure_schema(conn);
  conn.exec(fmt::format(R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't');
INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES
 (1, 1, 'domain', 'one.example', '{0}'), (2, 1, 'md5', 'D41D8CD98F00B204E9800998ECF8427E', '{0}'),
 (3, 1, 'md5', 'd41d8cd98f00b204e9800998ecf8427e', '{0}');
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('one.example', 'domain', 5),
 ('D41D8CD98F00B204E9800998ECF8427E', 'md5', 5), ('d41d8cd98f00b204e9800998ecf8427e', 'md5', 5);
)sql",
                        seen));
  record_stix_identities(conn);
}

// Another file at the path on the inode number the first one had, as a file
// removed and made anew gets it from the file system: made deterministic by
// moving the first file away while the server lets its connections go, then
// writing the second one's bytes into it and moving it back. It is served as
// itself: nothing kept for the first (identities, groups, answers) is taken
// for the second.
TEST_F(TaxiiServerTest, AnotherFileOnTheSameInodeIsServedAsItself) {
  std::filesystem::remove(db_path());
  make_recorded_file(db_path(), "2020-01-01T00:00:00Z");
  make_recorded_file(folder_ / "b.db", "2022-02-02T00:00:00Z");
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const Json first = walk_pages(whole, 1);
  ASSERT_EQ(first.size(), 2u);
  for (const auto& [id, created] : created_by_id(first)) {
    EXPECT_EQ(created, "2020-01-01T00:00:00.000Z");
  }
  struct stat before {};
  ASSERT_EQ(::stat(db_path().c_str(), &before), 0);
  const auto away = folder_ / "away.db";
  std::filesystem::rename(db_path(), away);
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::remove(db_path().string() + suffix);
  }
  const auto gone = get(whole);  // the server lets its connections go
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 500);
  {
    std::ifstream from(folder_ / "b.db", std::ios::binary);
    std::ofstream into(away, std::ios::binary | std::ios::trunc);
    into << from.rdbuf();
  }
  std::filesystem::rename(away, db_path());
  struct stat after {};
  ASSERT_EQ(::stat(db_path().c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  const Json second = walk_pages(whole, 1);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(created_by_id(second), created_by_id(objects(whole)["objects"]));
  for (const auto& [id, created] : created_by_id(second)) {
    EXPECT_EQ(created, "2022-02-02T00:00:00.000Z") << id;
  }
}

// Another program changes rows in place and copies its log back with a
// TRUNCATE checkpoint, leaving the file's size and its log as they were:
// the next page and an export show the change, one object per id.
TEST_F(TaxiiServerTest, RowsChangedInPlaceThenCheckpointedAreServedChanged) {
  seed(R"sql(
INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't');
INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES
 (1, 1, 'md5', '0cc175b9c0f1b6a831c399e269772661', '2020-01-01T00:00:00Z'),
 (2, 1, 'md5', '92eb5ffee6ae2fec3ad71c777531578f', '2021-01-01T00:00:00Z'),
 (3, 1, 'domain', 'one.example', '2020-01-01T00:00:00Z');
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at) VALUES
 ('0cc175b9c0f1b6a831c399e269772661', 'md5', 5, '2024-01-01 00:00:00'),
 ('92eb5ffee6ae2fec3ad71c777531578f', 'md5', 5, '2024-01-01 00:00:00'),
 ('one.example', 'domain', 5, '2024-01-01 00:00:00');
)sql");
  db::Connection writer = db::Connection::open(db_path());
  record_stix_identities(writer);
  writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  ASSERT_EQ(objects(whole)["objects"].size(), 3u);
  ASSERT_EQ(walk_pages(whole, 1).size(), 3u);
  // The second digest becomes a second spelling of the first; the domain is
  // enriched again.
  writer.exec(R"sql(
UPDATE iocs SET value = '0CC175B9C0F1B6A831C399E269772661' WHERE id = 2;
UPDATE ioc_enrichment SET ioc = '0CC175B9C0F1B6A831C399E269772661'
 WHERE ioc = '92eb5ffee6ae2fec3ad71c777531578f';
UPDATE ioc_enrichment SET enriched_at = '2025-05-05 00:00:00' WHERE ioc = 'one.example';
PRAGMA wal_checkpoint(TRUNCATE);
)sql");
  const Json bundle = Json::parse(
      stix_bundle_text(read_stix_source_rows(writer, 70), [] { return std::string("b"); }));
  for (const Json& served : {objects(whole)["objects"], walk_pages(whole, 1), bundle["objects"]}) {
    const std::map<std::string, std::string> created = created_by_id(served);
    EXPECT_EQ(created.size(), served.size()) << served.dump();
    EXPECT_EQ(served.size(), 2u) << served.dump();
    for (const Json& object : served) {
      if (object["pattern"] == "[domain-name:value = 'one.example']") {
        EXPECT_EQ(object["modified"], "2025-05-05T00:00:00.000Z");
      }
    }
  }
}

// Enough recorded values that pages keep their identities in memory, with
// spellings of one object and an identity recorded for a spelling whose rows
// are gone: every walk serves what the export gives, while the kept
// identities are read once, and again after another program changed them in
// place; a page never serves the changed identities from the kept ones.
TEST_F(TaxiiServerTest, KeptIdentitiesServeWhatTheFileHoldsAndFollowItsChanges) {
  std::string sql =
      "BEGIN; INSERT INTO items(id, source, source_url, item_url, title) "
      "VALUES (1, 's', 's', 'u', 't');";
  for (int i = 0; i < 1200; ++i) {
    sql += fmt::format(
        "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (1, 'domain', "
        "'d{0}.example', '2020-01-01T00:00:00Z');"
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('d{0}.example', 'domain', 5);",
        i);
  }
  seed(sql + R"sql(
INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES
 (1, 'md5', '0CC175B9C0F1B6A831C399E269772661', '2021-01-01T00:00:00Z'),
 (1, 'md5', '0cc175b9c0f1b6a831c399e269772661', '2022-01-01T00:00:00Z'),
 (1, 'ip', '2001:db8::7', '2023-01-01T00:00:00Z');
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at) VALUES
 ('0CC175B9C0F1B6A831C399E269772661', 'md5', 5, '2024-01-01 00:00:00'),
 ('0cc175b9c0f1b6a831c399e269772661', 'md5', 5, '2024-02-02 00:00:00'),
 ('2001:db8::7', 'ip', 5, NULL);
COMMIT;
)sql");
  db::Connection writer = db::Connection::open(db_path());
  // An earlier spelling of the address, recorded and since removed, gave
  // its object its time.
  writer.exec(R"sql(
INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (1, 'ip', '2001:DB8:0::7', '2019-01-01T00:00:00Z');
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('2001:DB8:0::7', 'ip', 5);
)sql");
  record_stix_identities(writer);
  writer.exec(R"sql(
DELETE FROM iocs WHERE value = '2001:DB8:0::7';
DELETE FROM ioc_enrichment WHERE ioc = '2001:DB8:0::7';
)sql");
  record_stix_identities(writer);
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const std::size_t before = detail::IdentityTable::reads_so_far();
  const Json first = walk_pages(whole, 1000);
  ASSERT_EQ(first.size(), 1202u);
  expect_the_exported_objects(db_path(), first);
  // Pages of other sizes than the first walk's, which the server keeps.
  for (const int limit : {999, 97, 5000}) EXPECT_TRUE(walk_pages(whole, limit) == first) << limit;
  EXPECT_EQ(detail::IdentityTable::reads_so_far() - before, 1u);
  const auto created_of = [](const Json& objects, std::string_view pattern) {
    for (const Json& object : objects) {
      if (object.value("pattern", "") == pattern) return object["created"].get<std::string>();
    }
    return std::string("none");
  };
  EXPECT_EQ(created_of(first, "[ipv6-addr:value = '2001:db8::7']"), "2019-01-01T00:00:00.000Z");

  writer.exec(
      "UPDATE stix_identities SET created = '2018-05-05T00:00:00.000Z' "
      "WHERE value = 'd7.example'");
  // Pages of the new state look their identities up in the file until they
  // read it again: after four times as many rows as the table holds.
  for (int walk = 0; walk < 5; ++walk) {
    const Json changed = walk_pages(whole, 1001 + walk);
    ASSERT_EQ(changed.size(), 1202u);
    EXPECT_EQ(created_of(changed, "[domain-name:value = 'd7.example']"),
              "2018-05-05T00:00:00.000Z");
    expect_the_exported_objects(db_path(), changed);
  }
  EXPECT_EQ(detail::IdentityTable::reads_so_far() - before, 2u);
}

// While the server records the identities of many values of several
// spellings, in many short transactions, pages are asked for; the spelling
// groups are read at most once for the whole recording, and pages after it
// read them no more.
TEST_F(TaxiiServerTest, ARecordingReadsTheSpellingGroupsAtMostOnce) {
  std::string sql =
      "BEGIN; INSERT INTO items(id, source, source_url, item_url, title) "
      "VALUES (1, 's', 's', 'u', 't');";
  constexpr int kValues = 1500;
  for (int i = 0; i < kValues; ++i) {
    const std::string value =
        i % 2 == 0 ? fmt::format("2001:DB8::{:X}", i + 1) : fmt::format("{:032X}", i + 1);
    const std::string type = i % 2 == 0 ? "ip" : "md5";
    sql += fmt::format(
        "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (1, '{0}', '{1}', "
        "'2020-01-01T00:00:00Z');"
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('{1}', '{0}', 5);",
        type, value);
  }
  seed(sql + "COMMIT;");
  server_.emplace(TaxiiServerSettings{.db_path = db_path().string(),
                                      .base_url = "http://0.0.0.0:9000",
                                      .worker_threads = 4,
                                      .recording = {.retry = std::chrono::milliseconds(20),
                                                    .batch = std::chrono::milliseconds(1),
                                                    .lock_wait = std::chrono::milliseconds(10)}},
                  log_);
  client_.emplace("127.0.0.1", server_->port());
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  const std::size_t before = StixSpellings::reads_so_far();
  for (int limit = 1; recorded_count() < kValues && limit < 20000; ++limit) {
    EXPECT_EQ(objects(fmt::format("{}?limit={}", whole, 20 + limit % 200))["objects"].size(),
              std::size_t(20 + limit % 200));
  }
  ASSERT_EQ(recorded_count(), kValues);
  for (int limit = 1; limit <= 20; ++limit) {
    EXPECT_EQ(objects(fmt::format("{}?limit={}", whole, limit))["objects"].size(),
              std::size_t(limit));
  }
  EXPECT_LE(StixSpellings::reads_so_far() - before, 1u);
}

// Many values stored in two spellings each (IPv6 forms, digests in both
// cases) by another program while the server runs: the first page after
// them and a walk of them all read the groups once, and serve each object
// once, as the export does.
TEST_F(TaxiiServerTest, TheFirstPageAfterManyNewSpellingsReadsTheGroupsOnce) {
  seed(kCuratedSeed);
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  ASSERT_EQ(objects(whole)["objects"].size(), 8u);
  std::string sql = "BEGIN;";
  constexpr int kValues = 400;
  for (int i = 0; i < kValues; ++i) {
    const std::string ipv6 = fmt::format("2001:db8:0:0::{:x}", i + 0x100);
    for (const auto& [type, value] : {std::pair<std::string, std::string>{"ip", ipv6},
                                      {"ip", fmt::format("2001:DB8::{:X}", i + 0x100)},
                                      {"md5", fmt::format("ABCDEF{:026X}", i)},
                                      {"md5", fmt::format("abcdef{:026x}", i)}}) {
      sql += fmt::format(
          "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (2, '{0}', '{1}', "
          "'2020-01-01T00:00:00Z');"
          "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('{1}', '{0}', 5);",
          type, value);
    }
  }
  seed(sql + "COMMIT;");
  const std::size_t before = StixSpellings::reads_so_far();
  EXPECT_EQ(objects(whole + "?limit=100")["objects"].size(), 100u);
  const Json walked = walk_pages(whole, 1000);
  EXPECT_EQ(walked.size(), 8u + 2 * kValues);
  EXPECT_EQ(StixSpellings::reads_so_far(), before + 1);  // the export below reads them too
  expect_the_exported_objects(db_path(), walked);
}

// IPv6 spellings stored by another program: beside a spelling of the same
// address the server served, and two of a new one. Each address is still
// one object, with the latest enrichment of its spellings.
TEST_F(TaxiiServerTest, IPv6SpellingsStoredByAnotherProgramAreOneObject) {
  seed(kCuratedSeed);
  start();
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  ASSERT_EQ(objects(whole)["objects"].size(), 8u);
  ASSERT_TRUE(test::eventually([&] { return recorded_count() == 8; }));
  db::Connection writer = db::Connection::open_as_other_program(db_path());
  writer.exec(R"sql(
INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES
 (30, 2, 'ip', '2001:DB8:0:0::1', '2020-01-01T00:00:00Z'),
 (31, 2, 'ip', '2001:DB8::2', '2020-01-01T00:00:00Z'),
 (32, 2, 'ip', '2001:db8:0::2', '2021-01-01T00:00:00Z');
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at) VALUES
 ('2001:DB8:0:0::1', 'ip', 5, '2030-01-01 00:00:00'), ('2001:DB8::2', 'ip', 5, NULL),
 ('2001:db8:0::2', 'ip', 5, NULL);
)sql");
  const Json served = walk_pages(whole, 3);
  ASSERT_EQ(served.size(), 9u);
  const auto first = std::find_if(served.begin(), served.end(), [](const Json& object) {
    return object.value("pattern", "") == "[ipv6-addr:value = '2001:db8::1']";
  });
  ASSERT_NE(first, served.end());
  EXPECT_EQ((*first)["modified"], "2030-01-01T00:00:00.000Z");
  EXPECT_EQ((*first)["created"], "2024-05-02T03:04:05.000Z");
  expect_the_exported_objects(db_path(), served);
}

// A second spelling of a served digest and of a served CVE id, each with
// its enrichment, as another program stores them.
constexpr std::string_view kTwinsSeed = R"sql(
INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES
 (40, 2, 'sha1', 'DA39A3EE5E6B4B0D3255BFEF95601890AFD80709', '2020-01-01T00:00:00Z'),
 (41, 3, 'cve', 'cve-2024-3400', '2019-01-01T00:00:00Z');
INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at) VALUES
 ('DA39A3EE5E6B4B0D3255BFEF95601890AFD80709', 'sha1', 5, '2031-01-01 00:00:00'),
 ('cve-2024-3400', 'cve', 5, NULL);
)sql";

// The statements that make a file the form of one before the change tokens.
std::string without_change_tokens() {
  std::string sql = "DROP TABLE change_tokens;";
  for (const db::SchemaTrigger& trigger : db::CHANGE_TOKEN_TRIGGERS) {
    sql += fmt::format("DROP TRIGGER IF EXISTS {};", trigger.name);
  }
  return sql;
}

// What became of the change tokens in the file while the server served it,
// made by another program; then that program stores second spellings of two
// served values. Whatever became of them, every id is served once with the
// "created" and "modified" the export gives it, on every page size; after a
// program that switched triggers off stored the spellings (it writes around
// the tokens by its own choice), so after a restart. A file from before the
// tokens, served through its path, is given them whole, and another
// program's plain insert into the indicators then succeeds.
TEST_F(TaxiiServerTest, EveryIdIsServedOnceWhateverBecameOfTheChangeTokens) {
  const struct {
    const char* name;
    std::string change;
    bool triggers = true;
  } cases[] = {
      {"emptied", "DELETE FROM change_tokens"},
      {"half made", "DROP TRIGGER iocs_insert_changes_token"},
      {"from before the tokens", without_change_tokens()},
      {"left by an older reset-db",
       "CREATE TABLE ioc_spelling_keys (type TEXT, value TEXT, key TEXT);"
       "CREATE TABLE ioc_grouped_values (type TEXT, value TEXT);"
       "DROP TABLE iocs; DROP TABLE ioc_enrichment; DROP TABLE stix_identities;"},
      {"written with triggers off", "", false},
  };
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder_ / (std::string(c.name) + ".db");
    {
      db::Connection conn = db::Connection::open(path);
      db::ensure_schema(conn);
      conn.exec(kCuratedSeed);
    }
    start(std::string(kKey), path);
    const std::size_t first_walk = walk_pages(whole, 3).size();
    ASSERT_GT(first_walk, 0u);
    db::Connection::open_as_other_program(path).exec(c.change);
    if (std::string_view(c.name) == "left by an older reset-db") {
      // The next run of the program sets the file up again and stores anew.
      db::Connection conn = db::Connection::open(path);
      db::ensure_schema(conn);
      conn.exec("DELETE FROM items;");
      conn.exec(kCuratedSeed);
      walk_pages(whole, 3);
    }
    if (std::string_view(c.name) == "from before the tokens") {
      start(std::string(kKey), path);  // served through its path as it is
      walk_pages(whole, 3);
      // The server's writer makes the tokens whole in one transaction of
      // its own, at a time of its own: the table may not be there yet.
      ASSERT_TRUE(test::eventually([&] {
        db::Connection reader = db::Connection::open_as_other_program(path);
        return query_int(reader,
                         "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                         "'change_tokens'") == 1 &&
               query_int(reader, "SELECT count(*) FROM change_tokens") == 1;
      }));
    }
    db::Connection::open_as_other_program(path, c.triggers).exec(kTwinsSeed);
    if (!c.triggers) start(std::string(kKey), path);
    for (const int limit : {1, 2, 3, 100}) {
      const Json walked = walk_pages(whole, limit);
      EXPECT_EQ(walked.size(), first_walk) << "limit " << limit;
      expect_the_exported_objects(path, walked);
    }
  }
}

// A file that still keeps what an earlier form kept for the server (the
// spelling keys and grouped values, with triggers on the indicators) loses
// them when the server first opens it to write, and serves the same pages
// as a file that never had them.
TEST_F(TaxiiServerTest, AFileOfTheEarlierFormLosesWhatIsNoLongerUsedAndServesTheSame) {
  const auto earlier = folder_ / "earlier.db";
  for (const auto& path : {db_path(), earlier}) {
    db::Connection conn = db::Connection::open(path);
    db::ensure_schema(conn);
    conn.exec(kCuratedSeed);
    conn.exec(kSpellingsSeed);
  }
  db::Connection::open_as_other_program(earlier).exec(
      "CREATE TABLE ioc_spelling_keys (type TEXT NOT NULL, value TEXT NOT NULL, key TEXT, "
      "PRIMARY KEY (type, value)) WITHOUT ROWID;"
      "CREATE TABLE ioc_grouped_values (type TEXT NOT NULL, value TEXT NOT NULL, "
      "PRIMARY KEY (type, value)) WITHOUT ROWID;"
      "CREATE TRIGGER iocs_insert_spelling_key AFTER INSERT ON iocs BEGIN INSERT OR IGNORE INTO "
      "ioc_spelling_keys(type, value, key) VALUES (NEW.type, NEW.value, lower(NEW.value)); END;"
      "CREATE TRIGGER iocs_insert_grouped_value AFTER INSERT ON iocs BEGIN INSERT OR IGNORE INTO "
      "ioc_grouped_values(type, value) VALUES (NEW.type, NEW.value); END;"
      "INSERT OR IGNORE INTO ioc_spelling_keys SELECT type, value, lower(value) FROM iocs;");
  const std::string whole = "/taxii2/api/collections/zelvo-public-iocs/objects";
  std::vector<std::string> pages;
  for (const auto& path : {db_path(), earlier}) {
    start(std::string(kKey), path);
    std::string walks;
    for (const int limit : {1, 4, 1000}) walks += walk_pages(whole, limit).dump();
    pages.push_back(walks);
    ASSERT_TRUE(test::eventually([&] {
      db::Connection reader = db::Connection::open_as_other_program(path);
      return query_int(reader,
                       "SELECT count(*) FROM sqlite_master WHERE name IN ('ioc_spelling_keys', "
                       "'ioc_grouped_values', 'iocs_insert_spelling_key', "
                       "'iocs_insert_grouped_value')") == 0;
    }));
  }
  EXPECT_EQ(pages[1], pages[0]);
}

TEST(TaxiiServerBind, ATakenPortIsAnError) {
  std::ostringstream log;
  TaxiiServer first({.db_path = "x.db", .base_url = "http://127.0.0.1:0"}, SkipReporter(log));
  first.bind(parse_socket_address("127.0.0.1:0"));
  TaxiiServer second({.db_path = "x.db", .base_url = "http://127.0.0.1:0"}, SkipReporter(log));
  SocketAddress taken = parse_socket_address("127.0.0.1:0");
  taken.port = first.port();
  try {
    second.bind(taken);
    FAIL() << "bound a taken port";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EADDRINUSE) << error.what();
  }
}

TEST(SocketAddresses, ParseIpLiteralsWithAPort) {
  const struct {
    std::string text;
    std::optional<std::string> canonical;
    bool loopback = false;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8080", true},
      {"0.0.0.0:9000", "0.0.0.0:9000"},
      {"[::1]:8080", "[::1]:8080", true},
      {"[2001:DB8:0:0::1]:443", "[2001:db8::1]:443"},
      {"127.0.0.2:0", "127.0.0.2:0", true},
      {"localhost:8080", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
      {"::1:8080", std::nullopt},
      {"[::1]8080", std::nullopt},
      {"[::1:8080", std::nullopt},
      {"1.2.3:80", std::nullopt},
  };
  for (const auto& c : cases) {
    if (!c.canonical) {
      EXPECT_THROW(parse_socket_address(c.text), std::invalid_argument) << c.text;
      continue;
    }
    const SocketAddress address = parse_socket_address(c.text);
    EXPECT_EQ(socket_address_text(address), *c.canonical) << c.text;
    EXPECT_EQ(is_loopback(address), c.loopback) << c.text;
  }
}

}  // namespace
}  // namespace zelvo::publish

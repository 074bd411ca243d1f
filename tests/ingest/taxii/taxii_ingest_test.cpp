// The TAXII 2.1 pull against a TAXII server scripted on 127.0.0.1.
#include "ingest/taxii/taxii_ingest.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/db/database.hpp"
#include "support/db_queries.hpp"
#include "support/error_capture.hpp"
#include "support/http_server.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using zelvo::testing::message_of_error;
using zelvo::testing::query_texts;

// The answers carry this type, and every request must send it back as its Accept header, as the
// loop at the end of the first pull test checks.
constexpr const char* kMediaType = "application/taxii+json;version=2.1";

// Answers built without this helper, such as the plain HTML portal pages below, do not carry the
// TAXII media type.
test::Answer taxii(std::string body) {
  return {.body = std::move(body), .content_type = kMediaType};
}

// Passing no `next` leaves the key out entirely. That is how the tests script a server that
// announces more objects but gives no way to reach them.
std::string envelope(const nlohmann::json& objects, bool more, const char* next = nullptr) {
  nlohmann::json answer{{"objects", objects}, {"more", more}};
  if (next != nullptr) answer["next"] = next;
  return answer.dump();
}

// A stand-in TAXII server whose objects route computes its pages: discovery
// and one collection, then `objects` for every objects request.
class ComputedServer {
 public:
  // The port is bound before the listening thread starts, so `discovery_url` is valid as soon as
  // the constructor returns. The discovery answer names no API root, so the pull reaches `api/`
  // through the request's own `api_root`. The collection list offers only `c-wanted`.
  explicit ComputedServer(httplib::Server::Handler objects) {
    server_.Get("/taxii/api/collections/c-wanted/objects", std::move(objects));
    server_.Get("/taxii/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"title":"computed"})", kMediaType);
    });
    server_.Get("/taxii/api/collections", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"collections":[{"id":"c-wanted","title":"Enterprise ATT&CK"}]})",
                      kMediaType);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // Copying is deleted because the serving thread captures `this`.
  ComputedServer(const ComputedServer&) = delete;
  ComputedServer& operator=(const ComputedServer&) = delete;
  // `stop` must come first: `listen_after_bind` blocks until the server stops, so joining first
  // would wait forever.
  ~ComputedServer() {
    server_.stop();
    serving_.join();
  }

  std::string discovery_url() const { return fmt::format("http://127.0.0.1:{}/taxii/", port_); }

 private:
  // Declared before `serving_`, so the server exists before the thread that listens on it is
  // started.
  httplib::Server server_;
  int port_ = 0;
  std::thread serving_;
};

// The discovery document lists `/api/`. The collection list puts `c-first`, whose title differs
// from the wanted one only in letter case, ahead of `c-wanted`. Every test expecting "using
// collection: c-wanted" therefore shows that the title match respects case.
class TaxiiPull : public ::testing::Test {
 protected:
  TaxiiPull() {
    server.answer("/taxii/", taxii(R"({"title":"Local TAXII","api_roots":["/api/"]})"));
    server.answer("/taxii/api/collections",
                  taxii(R"({"collections":[{"id":"c-first","title":"enterprise att&ck"},)"
                        R"({"id":"c-wanted","title":"Enterprise ATT&CK","can_read":true}]})"));
  }

  // With the default empty key, no Authorization header is sent, as the first pull test asserts
  // for all four requests.
  TaxiiPullRequest request(std::string api_key = "") const {
    return {.server = server.url("/taxii/"),
            .api_root = "api/",
            .collection = "Enterprise ATT&CK",
            .db_path = db_path().string(),
            .api_key = std::move(api_key)};
  }

  std::filesystem::path db_path() const { return folder / "taxii.db"; }

  // Progress lines land in `out` and skip reports in `err`, so tests compare the exact text of
  // both.
  void pull(const TaxiiPullRequest& pull_request, TaxiiClientLimits limits = {}) {
    ingest_taxii(pull_request, limits, progress, skips);
  }

  // `column` may be any SQL expression, such as the concatenation in the replace test. Ordering by
  // id makes the expected lists deterministic, and each call opens a fresh connection so it sees
  // what the pull committed.
  std::vector<std::string> rows(std::string_view column) {
    auto conn = db::Connection::open(db_path());
    return query_texts(conn, "SELECT " + std::string(column) + " FROM stix_objects ORDER BY id");
  }

  testing::TempFolder folder;
  test::HttpServer server;
  std::ostringstream out;
  std::ostringstream err;
  LineWriter progress{out};
  SkipReporter skips{err, "[taxii] "};
};

// Four objects arrive but three rows remain. `malware--1` appears on both pages and the later one
// wins ("new name"). The object whose id is the number 7 is stored with an empty id and type, and
// so sorts first. Object keys in `raw` come out sorted while array order ("b","a") is kept.
TEST_F(TaxiiPull, FollowsEveryPageAndStoresOneSortedRowPerId) {
  server.answer("/taxii/api/collections/c-wanted/objects",
                taxii(R"({"more":true,"next":"page 2","objects":[)"
                      R"({"type":"indicator","id":"indicator--1","spec_version":"2.1",)"
                      R"("pattern":"[ipv4-addr:value = '203.0.113.7']","labels":["b","a"]},)"
                      R"({"type":"malware","id":"malware--1","name":"old name"}]})"));
  // The second page is keyed by the exact target: the limit of 1000 the client sends by default,
  // plus "page 2" percent-encoded as `page%202`.
  server.answer("/taxii/api/collections/c-wanted/objects?limit=1000&next=page%202",
                taxii(R"({"more":false,"objects":[{"type":"malware","id":"malware--1",)"
                      R"("name":"new name"},{"id":7,"x":{"b":1,"a":[1.5,null]}}]})"));

  pull(request());

  EXPECT_EQ(out.str(), "[taxii] connected to " + server.url("/taxii/") +
                           "\n[taxii] using collection: c-wanted\n[taxii] pulled 4 objects\n"
                           "[taxii] stored into " +
                           db_path().string() + "\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_THAT(rows("id"), ElementsAre("", "indicator--1", "malware--1"));
  EXPECT_THAT(rows("type"), ElementsAre("", "indicator", "malware"));
  EXPECT_THAT(rows("raw"),
              ElementsAre(R"({"id":7,"x":{"a":[1.5,null],"b":1}})",
                          R"({"id":"indicator--1","labels":["b","a"],)"
                          R"("pattern":"[ipv4-addr:value = '203.0.113.7']",)"
                          R"("spec_version":"2.1","type":"indicator"})",
                          R"({"id":"malware--1","name":"new name","type":"malware"})"));

  // Four requests: discovery, the collection list and the two object pages.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  // Every objects request asks for a limit, the one after "next" too.
  EXPECT_EQ(requests[2].target, "/taxii/api/collections/c-wanted/objects?limit=1000");
  EXPECT_EQ(requests[3].target, "/taxii/api/collections/c-wanted/objects?limit=1000&next=page%202");
  for (const auto& sent : requests) {
    EXPECT_EQ(sent.header("Accept"), kMediaType) << sent.target;
    EXPECT_EQ(sent.header("User-Agent"), TAXII_USER_AGENT) << sent.target;
    EXPECT_FALSE(sent.has_header("Authorization")) << sent.target;
  }
}

TEST_F(TaxiiPull, SendsTheBearerKeyOnEveryRequest) {
  // An empty page that still points on to "2" does not stop the pull. A single empty page is below
  // the count of empty pages in a row that ends a pull.
  server.answer("/taxii/api/collections/c-wanted/objects",
                taxii(envelope(nlohmann::json::array(), true, "2")));
  server.answer("/taxii/api/collections/c-wanted/objects?limit=1000&next=2",
                taxii(envelope(nlohmann::json::array(), false)));

  pull(request("k3y-value"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& sent : requests) {
    EXPECT_EQ(sent.header("Authorization"), "Bearer k3y-value") << sent.target;
  }
}

// The redirect leads to another port, where the key must be dropped while Accept is kept. Exactly
// one request reaches the mirror.
TEST_F(TaxiiPull, TheBearerKeyDoesNotFollowARedirectToAnotherServer) {
  test::HttpServer mirror;
  mirror.answer("/objects", taxii(envelope({{{"id", "indicator--1"}}}, false)));
  server.answer("/taxii/api/collections/c-wanted/objects",
                {.status = 302, .headers = {{"Location", mirror.url("/objects")}}});

  pull(request("k3y-value"));

  EXPECT_THAT(rows("id"), ElementsAre("indicator--1"));
  ASSERT_EQ(mirror.requests().size(), 1u);
  EXPECT_FALSE(mirror.requests()[0].has_header("Authorization"));
  EXPECT_EQ(mirror.requests()[0].header("Accept"), kMediaType);
}

// None of the titles equals the request's "Enterprise ATT&CK", so the first entry is used, even
// though it has no title. An answer with no "objects" member counts as zero objects.
TEST_F(TaxiiPull, UnknownTitleTakesTheFirstCollection) {
  server.answer("/taxii/api/collections",
                taxii(R"({"collections":[{"id":"untitled"},{"id":"named","title":null},)"
                      R"({"id":"other","title":"Mobile ATT&CK"}]})"));
  server.answer("/taxii/api/collections/untitled/objects", taxii(R"({"more":false})"));

  pull(request());

  EXPECT_THAT(out.str(), HasSubstr("[taxii] using collection: untitled\n"
                                   "[taxii] pulled 0 objects\n"));
  EXPECT_TRUE(rows("id").empty());  // the table exists, with no row
}

// A collection is named by its id or its title; a name the server does not
// offer ends the pull with the offered collections listed, nothing pulled.
TEST_F(TaxiiPull, TheCollectionIsChosenByIdOrTitleAndNeverAnother) {
  // Here the name matches nothing and the pull fails, unlike the earlier test, where the request's
  // default title matched nothing and the first collection was used. The error lists each offered
  // id with its title, in server order.
  server.answer("/taxii/api/collections/c-first/objects",
                taxii(envelope({{{"id", "from-first"}}}, false)));
  server.answer("/taxii/api/collections/c-wanted/objects",
                taxii(envelope({{{"id", "from-wanted"}}}, false)));
  TaxiiPullRequest by_id = request();
  by_id.collection = "c-wanted";
  pull(by_id);
  EXPECT_THAT(out.str(), HasSubstr("[taxii] using collection: c-wanted\n"));
  EXPECT_THAT(rows("id"), ElementsAre("from-wanted"));

  TaxiiPullRequest unknown = request();
  unknown.collection = "osint-taxii-iocs";
  EXPECT_EQ(message_of_error([&] { pull(unknown); }),
            "no collection has the id or title \"osint-taxii-iocs\"; the server offers:\n"
            "  c-first (\"enterprise att&ck\")\n  c-wanted (\"Enterprise ATT&CK\")");
  // Three requests from the first pull and two from the failed one: discovery and collections
  // only.
  EXPECT_EQ(server.requests().size(), 3u + 2u);  // no objects asked for
  // The failed pull left the rows of the earlier pull untouched.
  EXPECT_THAT(rows("id"), ElementsAre("from-wanted"));
}

// The id must not escape its path segment. `/`, `?` and the space are encoded as `%2F`, `%3F` and
// `%20`. The encoded path has no scripted answer, so the server replies 404, which ends the pull.
TEST_F(TaxiiPull, CollectionIdIsOnePercentEncodedPathSegment) {
  server.answer("/taxii/api/collections",
                taxii(R"({"collections":[{"id":"../a/b?c d","title":"Enterprise ATT&CK"}]})"));

  EXPECT_THAT(message_of_error([&] { pull(request()); }), StartsWith("HTTP 404 Not Found for "));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "/taxii/api/collections/..%2Fa%2Fb%3Fc%20d/objects?limit=1000");
}

// The table exists beforehand with a row the server never sends and a stale `malware--1`. After
// two pulls the stale row holds the server's object exactly once, and `kept--1` survives.
TEST_F(TaxiiPull, ReplacesStoredRowsAndKeepsTheOthers) {
  {
    auto conn = db::Connection::open(db_path());
    conn.exec(
        "CREATE TABLE stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);"
        "INSERT INTO stix_objects VALUES ('kept--1', 'note', '{}'), ('malware--1', 'x', '{}');");
  }
  server.answer("/taxii/api/collections/c-wanted/objects",
                taxii(envelope({{{"id", "malware--1"}, {"type", "malware"}}}, false)));

  pull(request());
  pull(request());

  EXPECT_THAT(
      rows("id || '|' || type || '|' || raw"),
      ElementsAre("kept--1|note|{}", R"(malware--1|malware|{"id":"malware--1","type":"malware"})"));
}

// The pull does not fail here: it keeps the one object, reports the gap on `err` and counts it
// under the skip reason "incomplete pull".
TEST_F(TaxiiPull, MoreWithoutNextKeepsWhatArrivedAndSaysSo) {
  server.answer("/taxii/api/collections/c-wanted/objects",
                taxii(envelope({{{"id", "indicator--1"}}}, true)));

  pull(request());

  EXPECT_THAT(rows("id"), ElementsAre("indicator--1"));
  EXPECT_EQ(err.str(),
            "[taxii] server announced more objects after page 1 without a \"next\" value; keeping "
            "the 1 objects received\n");
  EXPECT_EQ(skips.count("incomplete pull"), 1u);
}

// Failures end the pull before anything is written: the database file is
// not even created.
struct FailureCase {
  // Also the test name suffix, through the naming lambda of the instantiation.
  const char* name;
  std::string path;  // the answer that fails
  test::Answer answer;
  const char* expected_start;  // after "<url>" where the message names it
  std::size_t requests;        // sent before the failure ended the pull
};

class TaxiiPullFailure : public TaxiiPull, public ::testing::WithParamInterface<FailureCase> {};

// Every case uses a key, so the check below ensures no error message leaks it. No database file
// may exist afterwards, since each failure comes before the first write.
TEST_P(TaxiiPullFailure, EndsWithTheErrorAndWritesNothing) {
  const FailureCase& c = GetParam();
  server.answer("/taxii/api/collections/c-wanted/objects", taxii(envelope({{{"id", "x"}}}, false)));
  // Registered after the default objects answer, so the objects case replaces it.
  server.answer(c.path, c.answer);

  const std::string message = message_of_error([&] { pull(request("s3cret-key")); });

  EXPECT_THAT(message, StartsWith(c.expected_start));
  EXPECT_THAT(message, ::testing::Not(HasSubstr("s3cret-key")));
  EXPECT_EQ(server.requests().size(), c.requests);
  EXPECT_FALSE(std::filesystem::exists(db_path()));
}

// The request counts follow the order discovery, collections, objects. A failure at discovery
// stops after 1 request, a collection-list failure after 2, and a broken objects page after 3.
// Both an empty list and a top-level array fail before any objects are asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaxiiPullFailure,
    ::testing::Values(FailureCase{"DiscoveryNotJson",
                                  "/taxii/",
                                  {.body = "<html>portal</html>"},
                                  "JSON decode failed for ",
                                  1},
                      FailureCase{"CollectionsUnauthorized",
                                  "/taxii/api/collections",
                                  {.status = 401, .body = "token required"},
                                  "HTTP 401 Unauthorized for ",
                                  2},
                      FailureCase{"NoCollections", "/taxii/api/collections",
                                  taxii(R"({"collections":[]})"), "no collection found", 2},
                      FailureCase{"CollectionWithoutId", "/taxii/api/collections",
                                  taxii(R"({"collections":[{"title":"Enterprise ATT&CK"}]})"),
                                  "unreadable collection list: collection 0 has no string \"id\"",
                                  2},
                      FailureCase{"NoCollectionsMember", "/taxii/api/collections", taxii("[]"),
                                  "unreadable collection list: no \"collections\" member", 2},
                      FailureCase{"ObjectsTooDeep", "/taxii/api/collections/c-wanted/objects",
                                  taxii(R"({"objects":[)" + std::string(100'000, '[') + "]}"),
                                  "JSON decode failed for ", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A decode error names the URL, then the parser's message, then the body after "\nBody: ". An HTTP
// error names the status, the URL and, after ": ", the body.
TEST_F(TaxiiPull, ErrorsQuoteTheUrlAndTheBody) {
  server.answer("/taxii/", {.body = "<html>portal</html>"});
  const std::string decode = message_of_error([&] { pull(request()); });
  EXPECT_THAT(decode, StartsWith("JSON decode failed for " + server.url("/taxii/") +
                                 ": [json.exception.parse_error.101] parse error at line 1, "
                                 "column 1"));
  EXPECT_THAT(decode, ::testing::EndsWith("\nBody: <html>portal</html>"));

  // A bare "{}" discovery passes, so this time the failure falls on the collection list.
  server.answer("/taxii/", taxii("{}"));
  server.answer("/taxii/api/collections", {.status = 401, .body = "token required"});
  EXPECT_EQ(
      message_of_error([&] { pull(request()); }),
      "HTTP 401 Unauthorized for " + server.url("/taxii/api/collections") + ": token required");
}

// A stand-in that keeps one paging session per walk, as the reference server
// does: every page carries the same "next" value, and the position lives on
// the server. The repeated value is no loop: every object arrives once.
TEST_F(TaxiiPull, OneNextForTheWholeWalkBringsEveryObjectOnce) {
  // `served` is shared between the server thread and the handler state, so every access holds
  // `mutex`.
  std::mutex mutex;
  int served = 0;
  constexpr int kObjects = 10;
  constexpr int kPage = 3;
  const ComputedServer session([&](const httplib::Request& req, httplib::Response& res) {
    const std::lock_guard lock(mutex);
    // After the first page, every request must carry the session value, or it gets a 400 and the
    // pull would fail.
    if (served > 0 && req.get_param_value("next") != "session-1") {
      res.status = 400;
      return;
    }
    nlohmann::json objects = nlohmann::json::array();
    // Ten objects at three per page arrive as 3, 3, 3 and 1. The fourth page sets "more" to false.
    // The two-digit ids sort in arrival order.
    for (int i = 0; i < kPage && served < kObjects; ++i, ++served) {
      objects.push_back({{"id", fmt::format("indicator--{:02}", served)}, {"type", "indicator"}});
    }
    res.set_content(envelope(objects, served < kObjects, "session-1"), kMediaType);
  });
  TaxiiPullRequest session_request = request();
  session_request.server = session.discovery_url();

  // The page limit of 3 is what the client asks for. The handler's own `kPage` decides the page
  // size regardless.
  pull(session_request, {.page_limit = kPage});

  EXPECT_THAT(out.str(), HasSubstr("[taxii] pulled 10 objects\n"));
  EXPECT_EQ(err.str(), "");
  const auto ids = rows("id");
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids.front(), "indicator--00");
  EXPECT_EQ(ids.back(), "indicator--09");
}

// A stand-in that keeps one paging session per walk and begins every page
// with the same marking definition, then new indicators: the object met
// again on every page is no loop, and every object arrives.
TEST_F(TaxiiPull, AMarkingDefinitionAtTheTopOfEveryPageIsNoLoop) {
  // Each page holds the marking definition plus three indicators. Twenty indicators take seven
  // pages (six of three, one of two), and the marking definition ends up stored once, giving 21
  // rows.
  std::mutex mutex;
  int served = 0;
  constexpr int kIndicators = 20;
  constexpr int kPage = 4;
  const ComputedServer session([&](const httplib::Request&, httplib::Response& res) {
    const std::lock_guard lock(mutex);
    nlohmann::json objects =
        nlohmann::json::array({{{"id", "marking-definition--34098fce-860f-48ae-8e50-ebd3cc5e41da"},
                                {"type", "marking-definition"}}});
    // Slot 0 of each page already holds the marking definition, so the count starts at 1.
    for (int i = 1; i < kPage && served < kIndicators; ++i, ++served) {
      objects.push_back({{"id", fmt::format("indicator--{:02}", served)}, {"type", "indicator"}});
    }
    res.set_content(envelope(objects, served < kIndicators, "session-1"), kMediaType);
  });
  TaxiiPullRequest session_request = request();
  session_request.server = session.discovery_url();

  pull(session_request, {.page_limit = kPage});

  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(rows("id").size(), std::size_t{kIndicators} + 1);
}

// Stand-ins that loop: one whose "next" values cycle, so a value brings the
// page it brought before; one that answers the same objects under ever new
// "next" values. Each pull stops with an error and keeps what arrived.
TEST_F(TaxiiPull, ALoopingServerStopsThePullAndKeepsThePagesStored) {
  // The pages bring a, b and c. The third points back to "one", so the fourth page repeats b only,
  // and the pull stops there. That makes 2 setup requests plus 4 object requests.
  server.answer("/taxii/api/collections/c-wanted/objects",
                taxii(envelope({{{"id", "a"}}}, true, "one")));
  server.answer("/taxii/api/collections/c-wanted/objects?limit=1000&next=one",
                taxii(envelope({{{"id", "b"}}}, true, "two")));
  server.answer("/taxii/api/collections/c-wanted/objects?limit=1000&next=two",
                taxii(envelope({{{"id", "c"}}}, true, "one")));

  EXPECT_THAT(message_of_error([&] { pull(request()); }),
              StartsWith("TAXII server made no progress on page 4: a page brought only objects "
                         "received before, so its pages would repeat forever (" +
                         server.url("/taxii/api/collections/c-wanted/objects") +
                         "); the 3 objects received are stored"));
  EXPECT_EQ(server.requests().size(), 2u + 4u);
  EXPECT_THAT(rows("id"), ElementsAre("a", "b", "c"));

  // Four objects arrive, two of them again: the message counts the rows
  // the pull stored.
  server.answer("/taxii/api/collections/c-wanted/objects?limit=1000&next=two",
                taxii(envelope({{{"id", "a"}}, {{"id", "b"}}}, true, "three")));
  // Now the pages bring a, b, then a and b again. The third page is the first with nothing new:
  // four objects were received but two rows stored. The message counts this pull's rows and
  // ignores the `c` left by the first pull.
  const std::string message = message_of_error([&] { pull(request()); });
  EXPECT_THAT(message, StartsWith("TAXII server made no progress on page 3: a page brought only "
                                  "objects received before"));
  EXPECT_THAT(message, HasSubstr("; the 2 objects received are stored"));
}

// The first page's two rows are committed before the second page fails with 500.
TEST_F(TaxiiPull, AFailedPageLeavesThePagesBeforeItStored) {
  server.answer("/taxii/api/collections/c-wanted/objects",
                taxii(envelope({{{"id", "a"}}, {{"id", "b"}}}, true, "2")));
  server.answer("/taxii/api/collections/c-wanted/objects?limit=1000&next=2",
                {.status = 500, .body = "down"});

  EXPECT_THAT(message_of_error([&] { pull(request()); }),
              StartsWith("HTTP 500 Internal Server Error for "));
  EXPECT_THAT(rows("id"), ElementsAre("a", "b"));
  // A later pull completes the table without doubling what is there.
  server.answer("/taxii/api/collections/c-wanted/objects?limit=1000&next=2",
                taxii(envelope({{{"id", "c"}}}, false)));
  // The repeated first page replaces a and b rather than adding copies.
  pull(request());
  EXPECT_THAT(rows("id"), ElementsAre("a", "b", "c"));
}

// A server that pages forever, each page `limit` new objects and a new
// "next": the pull stores page after page, then stops at the page bound with
// every page before it stored.
TEST_F(TaxiiPull, EndlessPagingStopsAtThePageBoundWithEveryPageStored) {
  // Each answer brings `limit` new ids starting at the numeric "next" and points on to the id
  // after the last. The paging never ends, so only `max_pages` stops it.
  std::mutex mutex;
  std::vector<std::string> limits_asked;
  const ComputedServer endless([&](const httplib::Request& req, httplib::Response& res) {
    const std::string limit = req.get_param_value("limit");
    // The first request has no "next", so it starts at 0.
    const int after = req.has_param("next") ? std::stoi(req.get_param_value("next")) : 0;
    {
      const std::lock_guard lock(mutex);
      limits_asked.push_back(limit);
    }
    nlohmann::json objects = nlohmann::json::array();
    const int count = std::stoi(limit);
    for (int i = 0; i < count; ++i) {
      objects.push_back(
          {{"id", fmt::format("indicator--{:06}", after + i)}, {"type", "indicator"}});
    }
    // "more" is always true, so reaching the page bound is the only way out.
    res.set_content(envelope(objects, true, std::to_string(after + count).c_str()), kMediaType);
  });
  TaxiiPullRequest endless_request = request();
  endless_request.server = endless.discovery_url();

  const std::string message =
      message_of_error([&] { pull(endless_request, {.page_limit = 7, .max_pages = 40}); });

  // 40 pages of 7 give 280 objects, ids 000000 through 000279. The six-digit padding keeps them in
  // numeric order.
  EXPECT_THAT(message, StartsWith("TAXII server still announced more objects after 40 pages of "));
  EXPECT_THAT(message, HasSubstr("; the 280 objects received are stored"));
  // Every one of the 40 requests asked for the configured limit of 7, not the default 1000.
  EXPECT_EQ(limits_asked, std::vector<std::string>(40, "7"));
  const auto ids = rows("id");
  ASSERT_EQ(ids.size(), 280u);
  EXPECT_EQ(ids.front(), "indicator--000000");
  EXPECT_EQ(ids.back(), "indicator--000279");
}

// The held answer makes the 300 ms request timeout the only cause of failure. The error names the
// objects URL, and no database file is created.
TEST_F(TaxiiPull, ASilentServerRunsIntoTheTimeLimit) {
  server.answer("/taxii/api/collections/c-wanted/objects",
                {.body = envelope(nlohmann::json::array(), false), .held = true});

  // The late answer is a whole, valid page: only the time limit yields an error.
  EXPECT_THAT(message_of_error(
                  [&] { pull(request(), {.request_timeout = std::chrono::milliseconds(300)}); }),
              HasSubstr("/taxii/api/collections/c-wanted/objects"));
  EXPECT_FALSE(std::filesystem::exists(db_path()));
}

}  // namespace
}  // namespace zelvo::ingest

// The webhook document, the --webhook-header values and the push against a
// local receiver.

#include "publish/exports/webhook.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/db/schema.hpp"
#include "export_seed.hpp"
#include "support/http_server.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Headers = http::HeaderList;

// Each entry is split at its first colon only, so later colons stay in the value; name and value
// lose surrounding spaces and tabs, an entry without a colon is skipped, and an empty value is
// kept.
TEST(WebhookHeaders, SplitAtTheFirstColonAndTrimmed) {
  const std::vector<std::pair<std::vector<std::string>, Headers>> cases = {
      {{"Authorization: Splunk abc"}, {{"Authorization", "Splunk abc"}}},
      {{"  X-Trace  :  a:b:c  "}, {{"X-Trace", "a:b:c"}}},
      {{"no colon here", "X-A:1"}, {{"X-A", "1"}}},
      {{"X-Empty:"}, {{"X-Empty", ""}}},
      {{"Content-Type: text/plain", "X-B: \tv"}, {{"Content-Type", "text/plain"}, {"X-B", "v"}}},
      {{}, {}},
  };
  for (const auto& [entries, expected] : cases) {
    // PrintToString puts the failing entries into the message.
    EXPECT_EQ(parse_webhook_headers(entries), expected) << ::testing::PrintToString(entries);
  }
}

// The bad entry always comes second, after a valid one, so the message must count entries from 1
// and say "number 2"; the value text "secret" must never appear in it, though a valid name such as
// X-Ok may.
TEST(WebhookHeaders, UnusableNamesAndValuesAreErrorsThatHideTheValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {": secret-token", "--webhook-header number 2 has no header name before ':'"},
      {"   : secret-token", "--webhook-header number 2 has no header name before ':'"},
      {"Bad Name: secret-token", "--webhook-header number 2: the name before ':' is not a valid"},
      {"X-Ok: secret\x01token", "--webhook-header number 2 (X-Ok): the value holds a control"},
      {"X-Ok: secret\x7Ftoken", "--webhook-header number 2 (X-Ok): the value holds a control"},
  };
  for (const auto& [entry, message] : cases) {
    try {
      parse_webhook_headers({"X-First: 1", entry});
      // Reached only when no WebhookHeaderError was thrown.
      ADD_FAILURE() << "accepted: " << entry;
    } catch (const WebhookHeaderError& error) {
      EXPECT_THAT(error.what(), HasSubstr(message));
      EXPECT_THAT(error.what(), Not(HasSubstr("secret")));
    }
  }
}

// An empty list gives an empty "iocs" array; keys come out in name order with no spaces, quotes
// are escaped, and the 0xFF byte is replaced by the bytes in the expected text.
TEST(WebhookDocument, CompactStringsInNameOrder) {
  EXPECT_EQ(webhook_document({}), R"({"iocs":[]})");
  EXPECT_EQ(webhook_document({{.published_at = "",
                               .source = "Blog \"A\"",
                               .title = "",
                               .type = "ip",
                               .value = "10.0.0.1"},
                              {.published_at = "2024-05-14T08:00:00+00:00",
                               .source = "S",
                               .title = "bad \xFF byte",
                               .type = "md5",
                               .value = "aa"}}),
            R"({"iocs":[{"published_at":"","source":"Blog \"A\"","title":"","type":"ip",)"
            R"("value":"10.0.0.1"},{"published_at":"2024-05-14T08:00:00+00:00","source":"S",)"
            R"("title":"bad )"
            "\xEF\xBF\xBD"
            R"( byte","type":"md5","value":"aa"}]})");
}

// Over the shared export seed with a 14-day window and no junk, only ip, md5, sha1 and sha256 rows
// come back, in the order shown; published_at is passed through as stored, an RFC-style date and
// an empty value included.
TEST(WebhookDocument, RowsAreTheWindowsIpAndDigestIndicators) {
  testing::TempFolder folder;
  auto conn = db::Connection::open(folder / "ti.db");
  db::ensure_schema(conn);
  conn.exec(kExportSeed);
  // The limit is large enough that nothing in the seed is cut.
  const ExportWindow window{.days = 14, .include_junk = false, .limit = 100000, .now = kExportNow};
  std::vector<std::string> rows;
  for (const auto& ioc : collect_webhook_iocs(conn, window)) {
    rows.push_back(ioc.type + " " + ioc.value + " [" + ioc.title + "] " + ioc.published_at);
  }
  EXPECT_THAT(rows,
              ElementsAre("sha256 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
                          " [  leading blanks] 2024-05-15T10:00:00+00:00",
                          "ip 10.0.0.2 [  leading blanks] 2024-05-15T10:00:00+00:00",
                          "sha1 a9993e364706816aba3e25717850c26c9cd0d89d [Odd date] Tue, 14 May "
                          "2024 07:00:00 GMT",
                          "ip 10.0.0.1 [APT29, \"Cozy\" wave] 2024-05-14T08:00:00+00:00",
                          "md5 D41D8CD98F00B204E9800998ECF8427E [APT29, \"Cozy\" wave] "
                          "2024-05-14T08:00:00+00:00",
                          "ip 10.0.0.1 [] ", "ip 10.0.0.8 [Nine days] 2024-05-06T12:00:00+00:00"));
  // The same window with limit 1 checks that the limit caps the rows returned.
  auto one = window;
  one.limit = 1;
  EXPECT_EQ(collect_webhook_iocs(conn, one).size(), 1u);
}

// A real client against a local test server; the User-Agent set here must arrive on every request.
class WebhookPush : public ::testing::Test {
 protected:
  http::Client client_{{.user_agent = "ZelvoTest/1.0", .timeout = std::chrono::seconds(10)}};
  test::HttpServer server_;
};

TEST_F(WebhookPush, SendsTheDocumentWithItsHeaders) {
  server_.answer("/hook", {.status = 204});
  // The caller's Content-Type is sent in addition to the one push_webhook sets.
  push_webhook(client_, server_.url("/hook"), R"({"iocs":[]})",
               {{"Authorization", "Splunk abc"}, {"Content-Type", "text/plain"}});
  const auto requests = server_.requests_to("/hook");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"iocs":[]})");
  EXPECT_EQ(requests[0].header("Authorization"), "Splunk abc");
  EXPECT_EQ(requests[0].header("User-Agent"), "ZelvoTest/1.0");
  // Header names may arrive in either case, so both spellings are collected; the check expects
  // application/json and the caller's text/plain side by side.
  std::vector<std::string> types;
  for (const auto& [name, value] : requests[0].headers) {
    if (name == "Content-Type" || name == "content-type") types.push_back(value);
  }
  EXPECT_THAT(types, ::testing::UnorderedElementsAre("application/json", "text/plain"));
}

// Any 2xx, 201 included, is success; other statuses throw WebhookStatusError with the code, its
// reason phrase or "<unknown status code>", and the body, leaving a trailing space when the body
// is empty.
TEST_F(WebhookPush, AnswersOutside2xxAreFailuresWithStatusAndBody) {
  server_.answer("/created", {.status = 201});
  EXPECT_NO_THROW(push_webhook(client_, server_.url("/created"), "{}", {}));
  server_.answer("/broken", {.status = 500, .body = "collector down"});
  server_.answer("/odd", {.status = 599, .body = ""});
  // The 302 points at /broken, so following it would give /broken a second request.
  server_.answer("/moved", {.status = 302, .headers = {{"Location", "/broken"}}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/broken", "webhook POST failed: 500 Internal Server Error collector down"},
      {"/odd", "webhook POST failed: 599 <unknown status code> "},
      {"/moved", "webhook POST failed: 302 Found "},
  };
  for (const auto& [path, message] : cases) {
    try {
      push_webhook(client_, server_.url(path), "{}", {{"X-Token", "t"}});
      ADD_FAILURE() << path;
    } catch (const WebhookStatusError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  // The redirect was not followed: its target saw only the direct request.
  EXPECT_EQ(server_.requests_to("/broken").size(), 1u);
}

// closed_port gives a port with no listener, so the connection fails and the client's http::Error
// comes through, not a WebhookStatusError.
TEST_F(WebhookPush, TransportFailuresAreTheClientsErrors) {
  const std::string url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/hook";
  EXPECT_THROW(push_webhook(client_, url, "{}", {}), http::Error);
}

}  // namespace
}  // namespace zelvo::publish

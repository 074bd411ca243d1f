// The VirusTotal lookup against a local stand-in of the API.

#include "publish/enrich/vt_lookup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "publish/enrich/detail/indicator_shape.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"

namespace zelvo::publish {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The key each lookup sends unless a test passes another; the x-apikey header is compared against
// it.
constexpr const char* kKey = "vt-key-7f3a";
// Sixty-four 'a' characters have the sha256 shape, so lookups of it pass the shape check and reach
// the server.
const std::string kSha256(64, 'a');

// Wraps file attributes in the data object, with type "file", that a file lookup reads.
std::string file_answer(const std::string& attributes) {
  return R"({"data": {"type": "file", "attributes": )" + attributes + "}}";
}

class VtLookupTest : public ::testing::Test {
 protected:
  // Each call builds a fresh provider on the server root, so a test can vary the key per lookup.
  LookupOutcome lookup(std::string_view value, std::string_view type, std::string key = kKey) {
    const VtProvider provider(std::move(key), server_.url(""), log_);
    return provider.lookup(value, type);
  }

  // Answers the file path of kSha256 with `body`.
  void answer_file(std::string body, int status = 200) {
    // Re-registering the same path replaces the earlier answer; the status test relies on this to
    // give successive lookups different statuses.
    server_.answer("/api/v3/files/" + kSha256,
                   {.status = status, .body = std::move(body), .content_type = "application/json"});
  }

  // Looks kSha256 up as a sha256. An error is recorded as a failure and yields an empty result, so
  // the caller's comparison still runs.
  EnrichResult result_for_file(const std::string& attributes) {
    answer_file(file_answer(attributes));
    const auto outcome = lookup(kSha256, "sha256");
    const auto* result = std::get_if<EnrichResult>(&outcome);
    if (result == nullptr) {
      ADD_FAILURE() << format_enrich_error(std::get<EnrichError>(outcome));
      return {};
    }
    return *result;
  }

  std::vector<std::string> log_lines() const { return test::split_lines(log_text_.str()); }

  test::HttpServer server_;
  std::ostringstream log_text_;
  LineWriter log_{log_text_};
};

struct ScoreCase {
  const char* stats;
  std::optional<std::int32_t> hits;
  std::optional<std::int32_t> score;
};

// hits is malicious plus suspicious, and score is five times hits, capped at 100. For example,
// 3+1=4 gives 20, and 70+5=75 gives 375, capped to 100. A count that is null, a string, 2.0,
// negative or beyond int64 adds 0, and a huge sum clamps to 2147483647.
TEST_F(VtLookupTest, ScoreIsFiveTimesTheHitsUpToOneHundred) {
  const ScoreCase cases[] = {
      {R"({"malicious": 3, "suspicious": 1, "harmless": 60})", 4, 20},
      {R"({"malicious": 19, "suspicious": 0})", 19, 95},
      {R"({"malicious": 20})", 20, 100},
      {R"({"malicious": 70, "suspicious": 5})", 75, 100},
      {R"({})", 0, 0},
      {R"({"malicious": null, "suspicious": "7"})", 0, 0},
      {R"({"malicious": 2.0, "suspicious": 1})", 1, 5},
      {R"({"malicious": 18446744073709551615, "suspicious": 1})", 1, 5},
      {R"({"malicious": -5, "suspicious": 2})", 2, 10},
      {R"({"malicious": 9223372036854775807, "suspicious": 9223372036854775807})", 2147483647, 100},
      {R"("no statistics object")", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = result_for_file(R"({"last_analysis_stats": )" + std::string(c.stats) + "}");
    EXPECT_EQ(result.vt_hits, c.hits) << c.stats;
    EXPECT_EQ(result.vt_score, c.score) << c.stats;
  }
  // Attributes with no last_analysis_stats leave every field unset, just as a non-object
  // statistics value did above.
  EXPECT_EQ(result_for_file("{}"), EnrichResult{});
}

// An ip is dated by whois_date. A domain takes creation_date even when it is 0, giving 1970. A
// file is dated only by first_submission_date.
TEST_F(VtLookupTest, FirstSeenComesFromTheTypesOwnDates) {
  server_.answer("/api/v3/ip_addresses/203.0.113.9",
                 {.body = R"({"data": {"attributes": {"whois_date": 1700000000,
                              "last_analysis_stats": {"malicious": 1}}}})"});
  server_.answer("/api/v3/domains/evil.example",
                 {.body = R"({"data": {"attributes": {"creation_date": 0,
                              "whois_date": 1700000000}}})"});
  // For example, 1700000000 seconds renders as 2023-11-14T22:13:20+00:00 in UTC.
  const auto ip = std::get<EnrichResult>(lookup("203.0.113.9", "ip"));
  EXPECT_EQ(ip.first_seen, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(ip.vt_hits, 1);
  EXPECT_EQ(std::get<EnrichResult>(lookup("evil.example", "domain")).first_seen,
            "1970-01-01T00:00:00+00:00");

  EXPECT_EQ(result_for_file(R"({"first_submission_date": 1577836800})").first_seen,
            "2020-01-01T00:00:00+00:00");
  EXPECT_EQ(result_for_file(R"({"first_submission_date": -86400})").first_seen,
            "1969-12-31T00:00:00+00:00");
  // A file is dated by its first submission only.
  EXPECT_EQ(result_for_file(R"({"creation_date": 1577836800})").first_seen, std::nullopt);
  // A date given as a string, or too large to render, leaves first_seen unset instead of failing
  // the lookup.
  EXPECT_EQ(result_for_file(R"({"first_submission_date": "1577836800"})").first_seen, std::nullopt);
  EXPECT_EQ(result_for_file(R"({"first_submission_date": 99999999999999})").first_seen,
            std::nullopt);
}

// Each lookup logs the HTTP status first and then the scores; 7 malicious hits give a score of 35.
TEST_F(VtLookupTest, SendsTheKeyAndUserAgentAndLogsEachAnswer) {
  answer_file(file_answer(R"({"last_analysis_stats": {"malicious": 7}})"));
  lookup(kSha256, "sha256");
  const auto requests = server_.requests_to("/api/v3/files/" + kSha256);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("x-apikey"), kKey);
  EXPECT_EQ(requests[0].header("User-Agent"), "ZelVO-TI/0.1");
  EXPECT_THAT(log_lines(),
              ElementsAre("[vt] sha256 " + kSha256 + " -> http_status=200 OK",
                          "[vt] sha256 " + kSha256 + " -> vt_score=Some(35) vt_hits=Some(7)"));
}

// 404 and 429 are skipped, while 401 and 403 become Http errors naming the status and the URL.
// Every status is logged before the outcome is decided.
TEST_F(VtLookupTest, NotFoundAndRateLimitAreSkippedAndOtherStatusesFail) {
  answer_file("", 404);
  EXPECT_EQ(std::get<EnrichError>(lookup(kSha256, "sha256")), EnrichError::skipped());
  answer_file("slow down", 429);
  EXPECT_EQ(std::get<EnrichError>(lookup(kSha256, "sha256")), EnrichError::skipped());
  answer_file(R"({"error": {"code": "WrongCredentialsError"}})", 401);
  const std::string url = server_.url("/api/v3/files/" + kSha256);
  EXPECT_EQ(std::get<EnrichError>(lookup(kSha256, "sha256")),
            (EnrichError{EnrichErrorKind::Http, "VT 401 Unauthorized " + url}));
  answer_file("{}", 403);
  EXPECT_EQ(std::get<EnrichError>(lookup(kSha256, "sha256")),
            (EnrichError{EnrichErrorKind::Http, "VT 403 Forbidden " + url}));
  EXPECT_THAT(log_lines(),
              ElementsAre("[vt] sha256 " + kSha256 + " -> http_status=404 Not Found",
                          "[vt] sha256 " + kSha256 + " -> http_status=429 Too Many Requests",
                          "[vt] sha256 " + kSha256 + " -> http_status=401 Unauthorized",
                          "[vt] sha256 " + kSha256 + " -> http_status=403 Forbidden"));
}

// An HTML body fails with the parser's text, and 100,000 brackets fail at the 512-level depth
// limit. A refused connection is an Http error.
TEST_F(VtLookupTest, BodyThatIsNotJsonAndDeadServerFail) {
  answer_file("<html>maintenance</html>");
  const auto bad_body = std::get<EnrichError>(lookup(kSha256, "sha256"));
  EXPECT_EQ(bad_body.kind, EnrichErrorKind::Json);
  EXPECT_THAT(bad_body.text, HasSubstr("parse error"));
  answer_file(std::string(100'000, '['));
  EXPECT_EQ(std::get<EnrichError>(lookup(kSha256, "sha256")),
            (EnrichError{EnrichErrorKind::Json, "JSON nests deeper than 512 levels"}));

  // closed_port is used so the connection is refused rather than answered.
  const VtProvider dead(kKey, "http://127.0.0.1:" + std::to_string(test::closed_port()), log_);
  const auto refused = std::get<EnrichError>(dead.lookup(kSha256, "sha256"));
  EXPECT_EQ(refused.kind, EnrichErrorKind::Http);
  EXPECT_THAT(refused.text, HasSubstr("connection failed"));
}

// A blank key, or a type the provider does not handle, is skipped. A value of the wrong shape
// fails as Other, naming its type. None of them sends a request or logs a line.
TEST_F(VtLookupTest, NothingIsAskedWithoutKeyTypeOrWellFormedValue) {
  EXPECT_EQ(std::get<EnrichError>(lookup(kSha256, "sha256", "")), EnrichError::skipped());
  EXPECT_EQ(std::get<EnrichError>(lookup(kSha256, "sha256", " \t ")), EnrichError::skipped());
  for (const char* type : {"url", "email", "cve", "SHA256", ""}) {
    EXPECT_EQ(std::get<EnrichError>(lookup("https://evil.example/x", type)), EnrichError::skipped())
        << type;
  }
  // Each value holds path segments or query characters, which would change the request target if
  // it were sent.
  for (const auto& [value, type] :
       {std::pair{"../../users/me", "sha256"}, {"1.2.3.4/../../x", "ip"}, {"a?b=1", "domain"}}) {
    const auto error = std::get<EnrichError>(lookup(value, type));
    EXPECT_EQ(error.kind, EnrichErrorKind::Other) << value;
    EXPECT_EQ(error.text, std::string("not a well-formed ") + type + " value; not sent");
  }
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(log_lines(), IsEmpty());
}

TEST_F(VtLookupTest, KeyThatCannotBeSentIsNotShown) {
  // A key containing CR LF cannot be sent as a header value; the error names the header but not
  // the key, and no request is made.
  const auto error = std::get<EnrichError>(lookup(kSha256, "sha256", "secret-1\r\nX-Injected: 1"));
  EXPECT_EQ(error.kind, EnrichErrorKind::Http);
  EXPECT_THAT(error.text, HasSubstr("x-apikey"));
  EXPECT_THAT(error.text, Not(HasSubstr("secret-1")));
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(VtLookupTest, RedirectIsNotFollowedWithTheKey) {
  server_.answer("/api/v3/files/" + kSha256,
                 {.status = 302,
                  .headers = {{"Location", "http://localhost:" + std::to_string(server_.port()) +
                                               "/collect"}}});
  // Unlike URLhaus, a redirect here is an Http error with its status and URL, and /collect is
  // never requested.
  EXPECT_EQ(std::get<EnrichError>(lookup(kSha256, "sha256")),
            (EnrichError{EnrichErrorKind::Http,
                         "VT 302 Found " + server_.url("/api/v3/files/" + kSha256)}));
  EXPECT_THAT(server_.requests_to("/collect"), IsEmpty());
}

TEST_F(VtLookupTest, ValueIsOnePercentEncodedPathSegment) {
  lookup("2001:db8::1", "ip");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The whole value is percent-encoded into one path segment, so each ':' of the IPv6 address
  // becomes %3A.
  EXPECT_EQ(requests[0].target, "/api/v3/ip_addresses/2001%3Adb8%3A%3A1");
}

// An ip is a dotted quad with parts up to 255, or an IPv6 form, with no trailing space. Domain
// labels may start with "xn--" or '_' but not '-'; empty labels, a trailing dot and '/' are
// rejected. Hashes are judged by their hex length.
TEST(IndicatorShape, EachTypeHasItsForm) {
  struct Case {
    const char* value;
    const char* type;
    bool fits;
  };
  const std::string md5(32, 'F'), sha1(40, '0'), sha256(64, 'e');
  const Case cases[] = {
      {"192.0.2.1", "ip", true},
      {"::ffff:192.0.2.1", "ip", true},
      {"192.0.2.256", "ip", false},
      {"192.0.2", "ip", false},
      {"192.0.2.1 ", "ip", false},
      {"evil.example", "domain", true},
      {"xn--mnchen-3ya.de", "domain", true},
      {"_dmarc.evil.example", "domain", true},
      {"-bad.example", "domain", false},
      {"evil..example", "domain", false},
      {"evil.example.", "domain", false},
      {"evil.example/x", "domain", false},
      {md5.c_str(), "md5", true},
      {sha1.c_str(), "sha1", true},
      {sha256.c_str(), "sha256", true},
      {sha1.c_str(), "md5", false},
      {"zz", "md5", false},
      {sha256.c_str(), "url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::has_indicator_shape(c.value, c.type), c.fits) << c.type << " " << c.value;
  }
  // Length 8 keeps the NUL after an otherwise valid address, and that NUL makes it fail.
  EXPECT_FALSE(detail::has_indicator_shape(std::string("1.2.3.4\0", 8), "ip"));
  // A 64-character label makes the domain fail even though every character is allowed.
  EXPECT_FALSE(
      detail::has_indicator_shape(std::string(64, 'a') + "." + std::string(3, 'b'), "domain"));
}

}  // namespace
}  // namespace zelvo::publish

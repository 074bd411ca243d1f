// The URLhaus lookup against a local stand-in of the API, its settings and
// its strict answer records.

#include "publish/enrich/urlhaus_lookup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "publish/enrich/detail/urlhaus_answers.hpp"
#include "publish/enrich/enrich_test_fixture.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"

namespace zelvo::publish {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The auth key each provider in this fixture sends unless a test passes another; the Auth-Key
// header of a request is compared against it.
constexpr const char* kKey = "uh-key-91c2";

// Each test gets its own HttpServer, and every provider writes into log_text_ through log_, so a
// test can check both the requests that reached the server and the lines that were logged.
class UrlhausLookupTest : public ::testing::Test {
 protected:
  // Builds a new provider for each call, using the server root as its base; the provider appends
  // paths such as /v1/url/ to that base, as the targets checked in BaseIsUsedAsItIs show.
  UrlhausProvider provider(std::string key = kKey) {
    return UrlhausProvider({std::move(key), server_.url("")}, log_);
  }

  LookupOutcome lookup(std::string_view value, std::string_view type) {
    return provider().lookup(value, type);
  }

  // The result of a lookup of `type` answered with `json`.
  LookupOutcome answered(std::string_view type, const std::string& path, std::string json) {
    // The answer is registered before the lookup so the one request meets it; every answered()
    // lookup sends "value-1", which is why the bodies and log lines below read "value-1".
    server_.answer(path, {.body = std::move(json), .content_type = "application/json"});
    return lookup("value-1", type);
  }

  // On an error it records a failure with format_enrich_error's text and returns an empty result,
  // so the caller's EXPECT_EQ still runs and reports its own mismatch instead of std::get
  // throwing.
  EnrichResult result_of(const LookupOutcome& outcome) {
    if (const auto* error = std::get_if<EnrichError>(&outcome)) {
      ADD_FAILURE() << format_enrich_error(*error);
      return {};
    }
    return std::get<EnrichResult>(outcome);
  }

  // Splitting the log into lines lets ElementsAre check both the count and the order of log lines.
  std::vector<std::string> log_lines() const { return test::split_lines(log_text_.str()); }

  test::HttpServer server_;
  std::ostringstream log_text_;
  // log_ is declared after log_text_ because members are initialised in declaration order, so the
  // stream exists before the LineWriter is built on it.
  LineWriter log_{log_text_};
};

// Only status, date_added (as first seen), tags and reference are expected, so id, host and
// payloads in the answer must leave no trace in the result.
TEST_F(UrlhausLookupTest, UrlAnswerKeepsStatusDateTagsAndReference) {
  const auto result = result_of(answered("url", "/v1/url/", R"({
      "query_status": "ok", "id": "1", "url_status": "online", "host": "evil.example",
      "date_added": "2024-03-01 10:00:00 UTC", "tags": ["elf", "mozi"],
      "urlhaus_reference": "https://urlhaus.example/url/1/", "payloads": [{"x": 1}]})"));
  EnrichResult expected;
  expected.urlhaus_status = "online";
  expected.urlhaus_first_seen = "2024-03-01 10:00:00 UTC";
  expected.tags = std::vector<std::string>{"elf", "mozi"};
  expected.urlhaus_reference = "https://urlhaus.example/url/1/";
  EXPECT_EQ(result, expected);

  // The request is a form POST: the key goes in the Auth-Key header and the body is "url="
  // followed by the looked-up value.
  const auto requests = server_.requests_to("/v1/url/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Auth-Key"), kKey);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body, "url=value-1");
  // Exactly one log line is written for an answered lookup, and it carries the query_status that
  // was read.
  EXPECT_THAT(log_lines(), ElementsAre("[urlhaus] url value-1 -> query_status=ok"));
}

// All four host-like types go to /v1/host/. The text "+12" is read as the count 12, and tags: null
// leaves tags unset rather than setting an empty list.
TEST_F(UrlhausLookupTest, HostAndPayloadAnswersByType) {
  server_.answer("/v1/host/", {.body = R"({"query_status": "ok", "firstseen": "2024-01-02",
      "url_count": "+12", "urlhaus_reference": "ref", "tags": null})"});
  // The single registered answer serves all four lookups of the loop.
  for (const char* type : {"ip", "domain", "fqdn", "hostname"}) {
    EnrichResult expected;
    expected.url_count = 12;
    expected.urlhaus_first_seen = "2024-01-02";
    expected.urlhaus_reference = "ref";
    EXPECT_EQ(result_of(lookup("203.0.113.5", type)), expected) << type;
  }
  // Only the first request body is checked, because all four lookups sent the same value.
  EXPECT_EQ(server_.requests_to("/v1/host/")[0].body, "host=203.0.113.5");

  // Even with every other field null, a payload answer yields urlhaus_status "payload", which is
  // the only field the expected result sets.
  server_.answer("/v1/payload/", {.body = R"({"query_status": "ok", "md5_hash": null,
      "sha256_hash": null, "firstseen": null, "lastseen": null, "file_type": null,
      "signature": null, "url_count": null, "urlhaus_download": null, "virustotal": null})"});
  EnrichResult payload;
  payload.urlhaus_status = "payload";
  EXPECT_EQ(result_of(lookup("abc", "md5")), payload);
  EXPECT_EQ(result_of(lookup("def", "sha256")), payload);
  const auto payloads = server_.requests_to("/v1/payload/");
  ASSERT_EQ(payloads.size(), 2u);
  // The name of the form field follows the hash type: md5_hash= for md5 and sha256_hash= for
  // sha256.
  EXPECT_EQ(payloads[0].body, "md5_hash=abc");
  EXPECT_EQ(payloads[1].body, "sha256_hash=def");
}

// The status comparison is exact. "OK" and " ok" do not count as ok, so url_status and tags are
// dropped and the result is empty.
TEST_F(UrlhausLookupTest, QueryStatusOtherThanOkGivesAnEmptyResult) {
  for (const char* status : {"no_results", "OK", " ok", "invalid_url"}) {
    const auto outcome = answered("url", "/v1/url/",
                                  std::string(R"({"query_status": ")") + status +
                                      R"(", "url_status": "online", "tags": ["x"]})");
    EXPECT_EQ(result_of(outcome), EnrichResult{}) << status;
  }
  // Each of these lookups still logs a line, with the status exactly as it was received, leading
  // space included.
  EXPECT_THAT(log_lines(), ElementsAre("[urlhaus] url value-1 -> query_status=no_results",
                                       "[urlhaus] url value-1 -> query_status=OK",
                                       "[urlhaus] url value-1 -> query_status= ok",
                                       "[urlhaus] url value-1 -> query_status=invalid_url"));
}

// A 401 gives BadStatus with a hint to check the key, and a 403 is skipped. Any other status gives
// BadStatus with its code, its reason and the full URL.
TEST_F(UrlhausLookupTest, StatusErrorsAreClassifiedByTheirNumber) {
  server_.answer("/v1/url/", {.status = 401, .body = "{}"});
  EXPECT_EQ(std::get<EnrichError>(lookup("u", "url")),
            (EnrichError{EnrichErrorKind::BadStatus, "401 Unauthorized (check URLHAUS_AUTH_KEY)"}));
  server_.answer("/v1/url/", {.status = 403, .body = "{}"});
  EXPECT_EQ(std::get<EnrichError>(lookup("u", "url")), EnrichError::skipped());
  server_.answer("/v1/url/", {.status = 500});
  EXPECT_EQ(std::get<EnrichError>(lookup("u", "url")),
            (EnrichError{EnrichErrorKind::BadStatus,
                         "HTTP 500 Internal Server Error for " + server_.url("/v1/url/")}));
  // A base that holds "401" or "403" does not change what a status means.
  const UrlhausProvider tricky({kKey, server_.url("/a401/b403")}, log_);
  // A base containing "401" and "403" shows that the classification uses the status number and not
  // the URL text: a 503 still gives the generic message and a 403 is still skipped.
  server_.answer("/a401/b403/v1/url/", {.status = 503});
  EXPECT_EQ(std::get<EnrichError>(tricky.lookup("u", "url")),
            (EnrichError{EnrichErrorKind::BadStatus,
                         "HTTP 503 Service Unavailable for " + server_.url("/a401/b403/v1/url/")}));
  server_.answer("/a401/b403/v1/url/", {.status = 403});
  EXPECT_EQ(std::get<EnrichError>(tricky.lookup("u", "url")), EnrichError::skipped());
  // None of these status outcomes writes a log line, unlike an answered lookup.
  EXPECT_THAT(log_lines(), IsEmpty());
}

// Blank or HTML-looking bodies are skipped whatever their content type, while the bodies of the
// second loop reach the record decoder and each ends as a Json error.
TEST_F(UrlhausLookupTest, EmptyOrHtmlBodiesAreSkippedAndBadJsonFails) {
  for (const char* body :
       {"", " \n\t", "<html><body>Cloudflare</body></html>", "\n  <!DOCTYPE html>"}) {
    server_.answer("/v1/host/", {.body = body, .content_type = "text/html"});
    EXPECT_EQ(std::get<EnrichError>(lookup("evil.example", "domain")), EnrichError::skipped())
        << body;
  }
  // In order, these fail by a missing query_status, a null status, a numeric status, an array
  // instead of an object, text that is not JSON, a tag that is not a string, and a repeated listed
  // key.
  for (const char* body :
       {R"({"url_status": "online"})", R"({"query_status": null})", R"({"query_status": 1})",
        R"(["query_status"])", "not json", R"({"query_status": "ok", "tags": [1]})",
        R"({"query_status": "ok", "query_status": "ok"})"}) {
    server_.answer("/v1/url/", {.body = body});
    const auto error = std::get<EnrichError>(lookup("u", "url"));
    EXPECT_EQ(error.kind, EnrichErrorKind::Json) << body;
  }
  // Neither skipped bodies nor failed decodes write any log line.
  EXPECT_THAT(log_lines(), IsEmpty());
}

// A key that is empty or only spaces skips the lookup. Types the provider does not handle,
// including "URL" in upper case, give an empty result whether or not a key is set.
TEST_F(UrlhausLookupTest, NothingIsAskedWithoutKeyOrEndpoint) {
  EXPECT_EQ(std::get<EnrichError>(provider("").lookup("u", "url")), EnrichError::skipped());
  EXPECT_EQ(std::get<EnrichError>(provider("  ").lookup("1.2.3.4", "ip")), EnrichError::skipped());
  for (const char* type : {"sha1", "email", "cve", "URL"}) {
    EXPECT_EQ(result_of(lookup("x", type)), EnrichResult{}) << type;
    EXPECT_EQ(result_of(provider("").lookup("x", type)), EnrichResult{}) << type;
  }
  // This confirms that none of the lookups above reached the server.
  EXPECT_THAT(server_.requests(), IsEmpty());
}

// A 307 answer makes the lookup end as skipped, and no request reaches /collect, so the Auth-Key
// header is never sent to the redirect target.
TEST_F(UrlhausLookupTest, RedirectIsNotFollowedWithTheKey) {
  server_.answer("/v1/url/",
                 {.status = 307,
                  .headers = {{"Location", "http://localhost:" + std::to_string(server_.port()) +
                                               "/collect"}}});
  EXPECT_EQ(std::get<EnrichError>(lookup("u", "url")), EnrichError::skipped());
  EXPECT_THAT(server_.requests_to("/collect"), IsEmpty());
}

// The path is appended to the base without any normalisation, so a base ending in "/" produces the
// target "//v1/url/".
TEST_F(UrlhausLookupTest, BaseIsUsedAsItIs) {
  const UrlhausProvider slashed({kKey, server_.url("/")}, log_);
  slashed.lookup("u", "url");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "//v1/url/");

  // An empty base with a set key is still attempted and fails as an Http error, unlike an empty
  // key, which is skipped.
  const UrlhausProvider empty({kKey, ""}, log_);
  EXPECT_EQ(std::get<EnrichError>(empty.lookup("u", "url")).kind, EnrichErrorKind::Http);
}

// url_count accepts a JSON unsigned integer or a string of digits with an optional leading '+',
// across the whole 64-bit range; null means no count. The error texts show which stage rejected
// the value.
TEST(UrlhausCounts, NumbersAndTextsOfDigitsOnly) {
  struct Case {
    const char* json;
    std::optional<std::uint64_t> count;
    const char* error;  // nullptr when the answer decodes
  };
  // 18446744073709551615 is the largest uint64 and decodes. One more overflows: as a JSON number
  // it matches no variant, and as a string it fails with "number too large".
  const Case cases[] = {
      {"12", 12, nullptr},
      {R"("12")", 12, nullptr},
      {R"("+12")", 12, nullptr},
      {"0", 0, nullptr},
      {"18446744073709551615", 18446744073709551615u, nullptr},
      {R"("18446744073709551615")", 18446744073709551615u, nullptr},
      {"null", std::nullopt, nullptr},
      {"-1", std::nullopt, "data did not match any variant of untagged enum NumOrStr"},
      {"1.5", std::nullopt, "data did not match any variant of untagged enum NumOrStr"},
      {"1e2", std::nullopt, "data did not match any variant of untagged enum NumOrStr"},
      {"18446744073709551616", std::nullopt,
       "data did not match any variant of untagged enum NumOrStr"},
      {"true", std::nullopt, "data did not match any variant of untagged enum NumOrStr"},
      {"[1]", std::nullopt, "data did not match any variant of untagged enum NumOrStr"},
      {R"("-1")", std::nullopt, "invalid digit found in string"},
      {R"("twelve")", std::nullopt, "invalid digit found in string"},
      {R"(" 12")", std::nullopt, "invalid digit found in string"},
      {R"("+")", std::nullopt, "invalid digit found in string"},
      {R"("")", std::nullopt, "cannot parse integer from empty string"},
      {R"("18446744073709551616")", std::nullopt, "number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    // Each case is wrapped in a minimal ok host answer, so url_count is the only field that
    // varies.
    const std::string answer =
        std::string(R"({"query_status": "ok", "url_count": )") + c.json + "}";
    // A case passes by decoding when no error is expected, or by throwing AnswerDecodeError whose
    // text contains the expected message; ASSERT_NE stops the loop on an unexpected throw.
    try {
      EXPECT_EQ(detail::decode_host_resp(answer).url_count, c.count) << c.json;
      EXPECT_EQ(c.error, nullptr) << c.json << " decoded";
    } catch (const detail::AnswerDecodeError& error) {
      ASSERT_NE(c.error, nullptr) << c.json << ": " << error.what();
      EXPECT_THAT(error.what(), HasSubstr(c.error)) << c.json;
    }
  }
  // A url_count missing altogether leaves the count empty, the same as null.
  EXPECT_FALSE(detail::decode_host_resp(R"({"query_status": "ok"})").url_count);
}

TEST(UrlhausAnswers, RecordsAreReadFieldByField) {
  // Runs a decoder and returns its error text, or "decoded" if it did not throw, so each
  // expectation compares the whole message.
  const auto message = [](auto decode, std::string_view text) -> std::string {
    try {
      decode(text);
    } catch (const detail::AnswerDecodeError& error) {
      return error.what();
    }
    return "decoded";
  };
  EXPECT_EQ(message(detail::decode_url_resp, "[]"), "invalid type: array, expected struct UrlResp");
  EXPECT_EQ(message(detail::decode_host_resp, "7"),
            "invalid type: number, expected struct HostResp");
  EXPECT_EQ(message(detail::decode_payload_resp, R"({"firstseen": "x"})"),
            "missing field `query_status` in struct PayloadResp");
  EXPECT_EQ(message(detail::decode_url_resp, R"({"query_status": "ok", "host": 5})"),
            "invalid type for field `host` of struct UrlResp: number, expected a string");
  // A listed field may not repeat, but the next two checks show that unlisted keys may repeat and
  // may hold any JSON value.
  EXPECT_EQ(
      message(detail::decode_url_resp, R"({"query_status": "ok", "tags": ["a"], "tags": []})"),
      "duplicate field `tags` in struct UrlResp");
  // Keys the record does not list may repeat and hold anything.
  EXPECT_EQ(message(detail::decode_url_resp,
                    R"({"query_status": "ok", "extra": 1, "extra": {"a": [1, {"b": 2}]}})"),
            "decoded");
  EXPECT_EQ(message(detail::decode_payload_resp,
                    R"({"query_status": "ok", "virustotal": {"result": "3 / 60", "percent": 5}})"),
            "decoded");
  EXPECT_EQ(message(detail::decode_payload_resp, R"({"query_status": "ok", "file_type": []})"),
            "invalid type for field `file_type` of struct PayloadResp: array, expected a string");
  // 100,000 unclosed brackets are rejected for their depth and not as truncated input, so the
  // nesting limit is checked before the end of the text is reached.
  EXPECT_EQ(message(detail::decode_url_resp,
                    R"({"query_status": "ok", "extra": )" + std::string(100'000, '[')),
            "JSON nests deeper than 512 levels");
  // A nested key of the same name as a listed one is no repeat.
  EXPECT_EQ(message(detail::decode_host_resp,
                    R"({"query_status": "ok", "urls": [{"tags": ["a"]}], "tags": ["b"]})"),
            "decoded");
}

// Inherits the key store fixture, so each test has its own key file and master key, and
// environment() holds exactly the named variables.
class UrlhausSettingsTest : public EnrichKeysTest {};

// A usable URLHAUS_AUTH_KEY is returned verbatim with its spaces; with no variable and nothing
// stored, the key is empty.
TEST_F(UrlhausSettingsTest, KeyFromTheEnvironmentElseTheStore) {
  EXPECT_EQ(resolve_urlhaus_settings(environment({{"URLHAUS_AUTH_KEY", " env key "}}), "https://d")
                .auth_key,
            " env key ");
  EXPECT_EQ(resolve_urlhaus_settings(environment({}), "https://d").auth_key, "");

  // The key is stored only after the first two checks, so those checks see an empty store.
  set_urlhaus_api_key("stored-key", store());
  // Each of these values falls back to the stored key, and so does the value with byte \xFF below.
  for (const char* blank : {"", "  ", "\xE2\x80\x83"}) {
    EXPECT_EQ(
        resolve_urlhaus_settings(environment({{"URLHAUS_AUTH_KEY", blank}}), "https://d").auth_key,
        "stored-key");
  }
  EXPECT_EQ(resolve_urlhaus_settings(environment({{"URLHAUS_AUTH_KEY", "bad\xFF"}}), "https://d")
                .auth_key,
            "stored-key");
}

// URLHAUS_BASE is taken unchanged, trailing slash included, and even when empty; only the value
// with byte \xFF falls back to the default.
TEST_F(UrlhausSettingsTest, BaseFromTheEnvironmentUnchangedElseTheDefault) {
  EXPECT_EQ(resolve_urlhaus_settings(environment({}), "https://default").base_url,
            "https://default");
  EXPECT_EQ(
      resolve_urlhaus_settings(environment({{"URLHAUS_BASE", "http://mirror/"}}), "x").base_url,
      "http://mirror/");
  EXPECT_EQ(resolve_urlhaus_settings(environment({{"URLHAUS_BASE", ""}}), "x").base_url, "");
  EXPECT_EQ(resolve_urlhaus_settings(environment({{"URLHAUS_BASE", "bad\xFF"}}), "x").base_url,
            "x");
}

// Building logs the INFO notice only for an empty key; a single space counts as a key here and
// logs nothing, even though a lookup with it is skipped.
TEST(UrlhausProviderBuild, NoticeOnlyWithoutAnyKey) {
  std::ostringstream text;
  LineWriter log(text);
  build_urlhaus_provider({"", "https://d"}, log);
  EXPECT_EQ(text.str(),
            "[urlhaus] INFO: No URLHAUS auth key configured; some endpoints may return "
            "401/limited data\n");
  // Clearing the stream means the final check sees only what the two later builds wrote.
  text.str("");
  build_urlhaus_provider({"k", "https://d"}, log);
  build_urlhaus_provider({" ", "https://d"}, log);
  EXPECT_EQ(text.str(), "");
}

}  // namespace
}  // namespace zelvo::publish

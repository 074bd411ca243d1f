#include "common/http/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/http_server.hpp"
#include "support/test_data.hpp"

namespace zelvo::http {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string read_fixture(const std::string& name) {
  return zelvo::testing::read_test_data("http/" + name);
}

ClientOptions options_with(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  ClientOptions options;
  options.user_agent = "ZelvoTest/1.0 (+https://example.test)";
  options.timeout = timeout;
  return options;
}

// Calls `request` and returns the http::Error it throws.
template <class Request>
Error error_of(Request&& request) {
  try {
    request();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no http::Error thrown";
  return Error(ErrorKind::transfer, "none");
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.answer("/echo-request", {.body = "seen"});
    server_.answer("/gzip", {.body = read_fixture("plain.txt.gz"),
                             .content_type = "application/octet-stream",
                             .headers = {{"Content-Encoding", "gzip"}}});
    server_.answer("/deflate", {.body = read_fixture("plain.txt.zz"),
                                .content_type = "application/octet-stream",
                                .headers = {{"Content-Encoding", "deflate"}}});
    // Compressed with brotli by the server, as the client accepts it.
    server_.answer("/br", {.body = read_fixture("plain.txt"),
                           .content_type = "text/plain",
                           .server_compression = true});
    server_.answer("/form", {.body = "posted"});
    server_.answer("/json", {.body = "posted"});
    redirect("/start", "/middle");
    redirect("/middle", "/final", 301);
    server_.answer("/final", {.body = "arrived", .content_type = "text/plain"});
    redirect("/to-file", "file:///etc/passwd");
    redirect("/to-ftp", "ftp://127.0.0.1/file");
    server_.answer("/echo-auth", {.body = "seen"});
    redirect("/to-other-host", "http://localhost:" + std::to_string(server_.port()) + "/echo-auth");
    redirect("/loop", "/loop");
    server_.answer("/slow", {.body = "late", .held = true});  // past any time limit
    server_.answer("/latin1", {.body = "caf\xE9 \x93quoted\x94",
                               .content_type = "text/plain; charset=ISO-8859-1"});
    server_.answer("/busy",
                   {.status = 429, .body = "slow down", .headers = {{"Retry-After", "7"}}});
    server_.answer("/big",
                   {.body = std::string(4096, 'x'), .content_type = "application/octet-stream"});
    server_.answer("/big-chunked", {.body = std::string(4000, 'y'),
                                    .content_type = "application/octet-stream",
                                    .chunked = true});
    server_.answer("/bomb", {.body = std::string(1 << 20, 'a'),
                             .content_type = "text/plain",
                             .server_compression = true});  // sent brotli-compressed
  }

  void redirect(const std::string& path, const std::string& location, int status = 302) {
    server_.answer(path, {.status = status, .headers = {{"Location", location}}});
  }

  // The one request the server received for `path`.
  test::RecordedRequest request_to(std::string_view path) const {
    const auto requests = server_.requests_to(path);
    EXPECT_EQ(requests.size(), 1u) << path;
    return requests.empty() ? test::RecordedRequest{} : requests.back();
  }

  test::HttpServer server_;
};

TEST_F(HttpClientTest, SendsUserAgentHeadersAndEncodedQuery) {
  const Client client(options_with());
  const Response response = client.get(server_.url("/echo-request"), {{"X-Custom", "value 1"}},
                                       {{"q", "a b&c/é"}, {"n", "1"}});
  EXPECT_EQ(response.status(), 200);
  const test::RecordedRequest seen = request_to("/echo-request");
  EXPECT_EQ(seen.target, "/echo-request?q=a%20b%26c%2F%C3%A9&n=1");
  EXPECT_EQ(seen.params.find("q")->second, "a b&c/é");
  EXPECT_EQ(seen.header("X-Custom"), "value 1");
  EXPECT_EQ(seen.header("User-Agent"), "ZelvoTest/1.0 (+https://example.test)");
  EXPECT_EQ(seen.header("Accept-Encoding"), "gzip, br, deflate");
}

TEST_F(HttpClientTest, DecodesGzipBrotliAndDeflateBodies) {
  const Client client(options_with());
  const std::string plain = read_fixture("plain.txt");
  for (const auto& [path, encoding] :
       {std::pair{"/gzip", "gzip"}, {"/br", "br"}, {"/deflate", "deflate"}}) {
    const Response response = client.get(server_.url(path));
    EXPECT_EQ(response.header("content-encoding").value_or(""), encoding) << path;
    EXPECT_EQ(response.body(), plain) << path;
  }
}

TEST_F(HttpClientTest, PostsFormsAndJson) {
  const Client client(options_with());
  EXPECT_EQ(client.post_form(server_.url("/form"), {{"name", "Zoë & co"}, {"x", ""}}).body(),
            "posted");
  const test::RecordedRequest form = request_to("/form");
  EXPECT_EQ(form.method, "POST");
  EXPECT_EQ(form.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(form.body, "name=Zo%C3%AB%20%26%20co&x=");
  EXPECT_EQ(form.params.find("name")->second, "Zoë & co");
  EXPECT_EQ(client.post_json(server_.url("/json"), R"({"a":1})").body(), "posted");
  const test::RecordedRequest json = request_to("/json");
  EXPECT_EQ(json.header("Content-Type"), "application/json");
  EXPECT_EQ(json.body, R"({"a":1})");
}

TEST_F(HttpClientTest, FollowsRedirectsOverHttpOnly) {
  ClientOptions options = options_with();
  options.max_redirects = 3;
  const Client client(options);
  const Response response = client.get(server_.url("/start"));
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(response.body(), "arrived");
  EXPECT_EQ(response.url(), server_.url("/final"));

  for (const char* path : {"/to-file", "/to-ftp"}) {
    const Error error = error_of([&] { client.get(server_.url(path)); });
    EXPECT_EQ(error.kind(), ErrorKind::protocol_refused) << path;
    EXPECT_THAT(error.what(), HasSubstr("only http and https are allowed"));
  }
  const Error loop = error_of([&] { client.get(server_.url("/loop")); });
  EXPECT_EQ(loop.kind(), ErrorKind::too_many_redirects);
  EXPECT_EQ(std::string(loop.what()),
            "too many redirects, more than 3 (" + server_.url("/loop") + ")");

  const Error direct = error_of([&] { client.get("file:///etc/passwd"); });
  EXPECT_EQ(direct.kind(), ErrorKind::protocol_refused);
}

TEST_F(HttpClientTest, ReturnsTheRedirectItselfWhenNoneMayBeFollowed) {
  ClientOptions options = options_with();
  options.max_redirects = 0;
  const Response response = Client(options).post_json(server_.url("/start"), "{}");
  EXPECT_EQ(response.status(), 302);
  EXPECT_EQ(response.header("Location").value_or(""), "/middle");
  EXPECT_TRUE(server_.requests_to("/middle").empty());
}

TEST_F(HttpClientTest, ShownUrlsLeaveOutCredentials) {
  EXPECT_EQ(url_without_credentials("https://user:secret@host.example:8443/p?q=1"),
            "https://host.example:8443/p?q=1");
  EXPECT_EQ(url_without_credentials("https://host.example/a@b"), "https://host.example/a@b");
  EXPECT_EQ(url_without_credentials("not a url"), "not a url");
}

TEST_F(HttpClientTest, KeepsCredentialsFromOtherHostsOnRedirect) {
  const Client client(options_with());
  const HeaderList auth = {{"Authorization", "Bearer token-123"}};
  client.get(server_.url("/echo-auth"), auth);
  const Response moved = client.get(server_.url("/to-other-host"), auth);
  EXPECT_EQ(moved.url(), "http://localhost:" + std::to_string(server_.port()) + "/echo-auth");
  const auto seen = server_.requests_to("/echo-auth");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer token-123");
  EXPECT_FALSE(seen[1].has_header("Authorization"));
}

TEST_F(HttpClientTest, SlowResponseFailsAtTheTimeLimit) {
  const Client client(options_with(std::chrono::milliseconds(300)));
  // The server answers in full after 10 s: only the time limit yields an error.
  const Error error = error_of([&] { client.get(server_.url("/slow")); });
  EXPECT_EQ(error.kind(), ErrorKind::timed_out);
  EXPECT_EQ(std::string(error.what()),
            "request timed out after 300 ms (" + server_.url("/slow") + ")");
}

// Without a total limit, the stall limit ends an exchange in which nothing
// moves, whatever its phase, and never one that keeps moving, however slowly.
TEST_F(HttpClientTest, StallLimitEndsSilenceButNotASlowAnswer) {
  ClientOptions options = options_with(std::chrono::milliseconds(0));
  options.stall_limit = std::chrono::seconds(2);
  const Client client(options);
  constexpr auto kNever = std::chrono::minutes(10);  // ended by the server's stop
  const test::UnansweredPort unanswered;
  server_.answer("/silent", {.body = "late", .delay = kNever});
  server_.answer("/head-only", {.body = "late", .dribble = {.pieces = 1, .gap = kNever}});
  // A connection never made, a request never answered, a head without its body.
  for (const std::string& url :
       {unanswered.url("/x"), server_.url("/silent"), server_.url("/head-only")}) {
    const Error error = error_of([&] { client.get(url); });
    EXPECT_EQ(error.kind(), ErrorKind::timed_out) << url;
    EXPECT_EQ(std::string(error.what()), "request stalled: nothing received for 2 s (" + url + ")");
  }

  // One byte a second for six seconds: three times the limit in all, never
  // more than half of it without a byte.
  server_.answer("/dribble",
                 {.body = "abcdef", .dribble = {.pieces = 6, .gap = std::chrono::seconds(1)}});
  EXPECT_EQ(client.get(server_.url("/dribble")).body(), "abcdef");
}

// Every byte received keeps a request alive, not only the body's: a header
// line and a chunk's framing that each trickle in for longer than the stall
// limit, a byte every tenth of it, are waited for.
TEST_F(HttpClientTest, StallLimitCountsTheBytesOfTheHeadAndTheFraming) {
  ClientOptions options = options_with(std::chrono::milliseconds(0));
  options.stall_limit = std::chrono::seconds(1);
  constexpr auto kByteGap = std::chrono::milliseconds(100);
  const test::RawAnswerServer trickling({
      {.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"},
      {.bytes = "X-Slow: 1234567\r\n", .byte_gap = kByteGap},
      {.bytes = "Connection: close\r\n\r\n2"},
      {.bytes = ";slow=1234567\r\n", .byte_gap = kByteGap},
      {.bytes = "ok\r\n0\r\n\r\n"},
  });
  const Response response = Client(options).get(trickling.url("/"));
  EXPECT_EQ(response.body(), "ok");
  EXPECT_EQ(response.header("X-Slow"), "1234567");
}

TEST_F(HttpClientTest, DecodesTextFromTheDeclaredCharset) {
  const Client client(options_with());
  const Response response = client.get(server_.url("/latin1"));
  EXPECT_EQ(response.body(), "caf\xE9 \x93quoted\x94");
  EXPECT_EQ(response.text(), "café “quoted”");
  // A response used up for its text gives the same text, in every charset.
  EXPECT_EQ(client.get(server_.url("/latin1")).text(), "café “quoted”");
  EXPECT_EQ(client.get(server_.url("/final")).text(), "arrived");
  EXPECT_EQ(client.get(server_.url("/bomb")).text(), std::string(1 << 20, 'a'));
}

TEST_F(HttpClientTest, ReportsTooManyRequestsWithRetryAfter) {
  const Client client(options_with());
  const Response response = client.get(server_.url("/busy"));
  EXPECT_FALSE(response.is_success());
  EXPECT_EQ(response.status_text(), "429 Too Many Requests");
  EXPECT_EQ(response.retry_after_seconds(), 7u);
  EXPECT_EQ(response.body(), "slow down");
  EXPECT_STREQ(status_error(503, "https://example.org/feed").what(),
               "HTTP 503 Service Unavailable for https://example.org/feed");
}

TEST_F(HttpClientTest, BodyOverTheCapEndsTheTransfer) {
  ClientOptions options = options_with();
  options.max_body_bytes = 1024;
  const Client client(options);
  // Declared length, chunked without length, and a small brotli body that
  // inflates past the cap.
  for (const char* path : {"/big", "/big-chunked", "/bomb"}) {
    const Error error = error_of([&] { client.get(server_.url(path)); });
    EXPECT_EQ(error.kind(), ErrorKind::body_too_large) << path;
    EXPECT_EQ(std::string(error.what()),
              "response body larger than 1024 bytes (" + server_.url(path) + ")");
  }
  options.max_body_bytes = 4096;
  EXPECT_EQ(Client(options).get(server_.url("/big")).body().size(), 4096u);
}

TEST_F(HttpClientTest, NamesConnectAndTlsFailures) {
  const Client client(options_with());
  const std::string refused =
      "http://user:secret@127.0.0.1:" + std::to_string(test::closed_port()) + "/";
  const Error connect = error_of([&] { client.get(refused); });
  EXPECT_EQ(connect.kind(), ErrorKind::connect);
  EXPECT_THAT(connect.what(), HasSubstr("connection failed (http://127.0.0.1:"));
  EXPECT_THAT(connect.what(), Not(HasSubstr("secret")));

  const std::string tls_url = "https://127.0.0.1:" + std::to_string(server_.port()) + "/final";
  const Error tls = error_of([&] { client.get(tls_url); });
  EXPECT_EQ(tls.kind(), ErrorKind::tls);
  EXPECT_THAT(tls.what(), HasSubstr("TLS failure (" + tls_url + ")"));
}

TEST_F(HttpClientTest, RefusesHeaderInjection) {
  const Client client(options_with());
  const Error error = error_of([&] {
    client.get(server_.url("/final"), {{"X-Custom", "a\r\nX-Injected: 1"}});
  });
  EXPECT_EQ(error.kind(), ErrorKind::invalid_request);
}

TEST_F(HttpClientTest, ServesManyThreadsAtOnce) {
  const Client client(options_with());
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (client.get(server_.url("/br")).body().size() == 860) ++ok;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok, 80);
}

TEST(HttpStatus, ReasonPhrasesAndRetryAfter) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599");
  EXPECT_EQ(reason_phrase(418), "I'm a teapot");

  struct Case {
    const char* value;
    std::optional<std::uint64_t> seconds;
  };
  const Case cases[] = {
      {"3", 3},
      {"0", 0},
      {"+12", 12},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-3", std::nullopt},
      {"++3", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"3\x7F", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.value), c.seconds) << c.value;
}

TEST(HttpStatus, HeaderLookupIgnoresCase) {
  const Response response(200,
                          {{"Content-Type", "text/html; charset=windows-1252"},
                           {"X-Twice", "first"},
                           {"x-twice", "second"}},
                          "\x80", "http://h/");
  EXPECT_EQ(response.header("content-type").value_or(""), "text/html; charset=windows-1252");
  EXPECT_EQ(response.header("X-TWICE").value_or(""), "first");
  EXPECT_FALSE(response.header("Retry-After"));
  EXPECT_EQ(response.text(), "€");
}

TEST(HttpQuery, AppendsEncodedParameters) {
  EXPECT_EQ(append_query("http://h/p", {}), "http://h/p");
  EXPECT_EQ(append_query("http://h/p", {{"a", "1"}, {"b", "x y"}}), "http://h/p?a=1&b=x%20y");
  EXPECT_EQ(append_query("http://h/p?z=0", {{"a", "~._-"}}), "http://h/p?z=0&a=~._-");
  EXPECT_EQ(append_query("http://h/p?", {{"a", "#"}}), "http://h/p?a=%23");
  EXPECT_EQ(append_query("http://h/p#frag", {{"a", "1"}}), "http://h/p?a=1#frag");
}

TEST(HttpQuery, PercentEncodesOnePathSegment) {
  EXPECT_EQ(percent_encode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(percent_encode("../x?y#z"), "..%2Fx%3Fy%23z");
  EXPECT_EQ(percent_encode("2001:db8::1"), "2001%3Adb8%3A%3A1");
  EXPECT_EQ(percent_encode("\xC3\xA9 %"), "%C3%A9%20%25");
  EXPECT_EQ(percent_encode(""), "");
}

}  // namespace
}  // namespace zelvo::http

// Checks of the shared test support: the child-process runner, the sandbox
// and the local HTTP server.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace zelvo::test {
namespace {

using ::testing::HasSubstr;

// Runs the script through /bin/sh -c in the system temp folder with an environment of PATH alone,
// so no test depends on the caller's working folder or variables; tests add to env rather than
// replace it.
ProcessSpec shell(std::string script) {
  return {.program = "/bin/sh",
          .args = {"-c", std::move(script)},
          .work_dir = std::filesystem::temp_directory_path(),
          .env = {"PATH=/usr/bin:/bin"}};
}

// Three million bytes go to stdout and two million to stderr, far more than a pipe buffer holds,
// so a runner that drained one stream before the other would stall; exit 3 checks that the status
// comes back unchanged.
TEST(RunProcess, ReadsLargeOutputOnBothStreamsWithoutBlocking) {
  const auto result = run_process(
      shell("head -c 3000000 /dev/zero | tr '\\0' a; head -c 2000000 /dev/zero | tr '\\0' b >&2; "
            "exit 3"));
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, std::string(3000000, 'a'));
  EXPECT_EQ(result.err, std::string(2000000, 'b'));
}

TEST(RunProcess, FeedsStandardInput) {
  auto spec = shell("cat");
  // 1 << 20 is 1,048,576 bytes plus "end", so cat must be fed while its output is being read, or
  // both sides would wait on full pipes.
  spec.stdin_text = std::string(1 << 20, 'x') + "end";
  EXPECT_EQ(run_process(spec).out, spec.stdin_text);
}

TEST(RunProcess, UsesTheGivenFolderAndEnvironmentOnly) {
  // ${HOME:-no home} prints "no home" when HOME is unset, which shows the child gets only the
  // spec's variables and not the test's own.
  auto spec = shell("pwd; echo \"$ZELVO_PROBE\"; echo \"${HOME:-no home}\"");
  spec.env.push_back("ZELVO_PROBE=set");
  const auto result = run_process(spec);
  EXPECT_EQ(result.out_lines(),
            (std::vector<std::string>{std::filesystem::temp_directory_path().string(), "set",
                                      "no home"}));
}

TEST(RunProcess, KillsAChildThatOutlivesTheTimeLimit) {
  auto spec = shell("sleep 20");
  spec.timeout = std::chrono::milliseconds(200);
  const auto result = run_process(spec);
  EXPECT_TRUE(result.timed_out);
  // 128 + 9 = 137 is the shell-style status for a child ended by signal 9, the kill signal.
  EXPECT_EQ(result.status, 128 + 9);
}

TEST(RunProcess, MissingProgramIsAnError) {
  auto spec = shell("");
  spec.program = "/nonexistent/program";
  // A program that cannot be started is reported by throwing, not by an exit status.
  EXPECT_THROW(run_process(spec), std::system_error);
}

TEST(Sandbox, LaysOutTheFolderAndRemovesIt) {
  std::filesystem::path root;
  {
    Sandbox box;
    root = box.root();
    EXPECT_TRUE(std::filesystem::is_regular_file(box.program()));
    // The config folder is created only on the first add_config, not when the sandbox is built.
    EXPECT_FALSE(std::filesystem::exists(box.config_dir()));
    box.add_config("feeds.yaml", "feeds: []\n");
    box.write_file("in/list.txt", "1.2.3.4\n");
    EXPECT_EQ(read_text_file(box.config_dir() / "feeds.yaml"), "feeds: []\n");
    EXPECT_TRUE(box.has_file("in/list.txt"));
    EXPECT_EQ(box.read_file("in/list.txt"), "1.2.3.4\n");
    EXPECT_EQ(box.run({"--version"}).out, "zelvo-ti v1.3\n");
  }
  // Leaving the block destroys the sandbox, and with it the whole folder tree.
  EXPECT_FALSE(std::filesystem::exists(root));
}

// What fetch saw: status stays 0 when no response arrived, and code holds libcurl's own result,
// such as a timeout.
struct Fetched {
  long status = 0;
  std::string body;
  std::string headers;
  CURLcode code = CURLE_OK;
};

struct FetchOptions {
  std::string method = "GET";
  std::string body{};
  std::vector<std::string> headers{};
  bool decode = true;  // accept and decode compressed bodies
  long timeout_ms = 5000;
};

// libcurl write and header callback: appends the size * count bytes to the std::string passed as
// sink and returns that count, since any smaller return would make libcurl abort the transfer.
std::size_t append(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// Makes one blocking request and always returns, even on failure; the caller reads code and status
// to tell a transport error from an HTTP answer.
Fetched fetch(const std::string& url, const FetchOptions& options = {}) {
  Fetched fetched;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& header : options.headers) headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Stops libcurl from using signals for its timeouts, which is needed because fetch also runs on
  // std::async threads below.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  // libcurl keeps only the pointer, so options.body must outlive curl_easy_perform; it does, as
  // options is held for the whole call.
  if (!options.body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Every request sends Accept-Encoding: gzip, which the gzip test checks on the server side; with
  // decoding off the body comes back still compressed.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, options.decode ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetched.headers);
  fetched.code = curl_easy_perform(curl);
  // Read even after a failed perform, so a timed-out fetch reports status 0.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return fetched;
}

TEST(HttpServer, AnswersAndRecordsRequests) {
  HttpServer server;
  server.answer("/hook", {.status = 201,
                          .body = "{\"ok\":true}",
                          .content_type = "application/json",
                          .headers = {{"X-Reply", "yes"}}});
  // The query holds an escaped blank, so the test can tell the raw query kept as sent from the
  // decoded params.
  const auto reply = fetch(server.url("/hook?a=1&b=%20x"),
                           {.method = "POST", .body = "payload", .headers = {"X-Token: t1"}});
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(reply.body, "{\"ok\":true}");
  EXPECT_THAT(reply.headers, HasSubstr("X-Reply: yes"));

  const auto requests = server.requests_to("/hook");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].query, "a=1&b=%20x");
  EXPECT_EQ(requests[0].params.find("b")->second, " x");
  // The lower-case name still finds the X-Token header, so header lookup ignores case.
  EXPECT_EQ(requests[0].header("x-token"), "t1");
  EXPECT_EQ(requests[0].body, "payload");
}

TEST(HttpServer, PlaysASequenceThenRepeatsItsLastAnswer) {
  HttpServer server;
  server.answer_sequence("/page", {{.status = 429}, {.body = "fine"}});
  EXPECT_EQ(fetch(server.url("/page")).status, 429);
  EXPECT_EQ(fetch(server.url("/page")).body, "fine");
  EXPECT_EQ(fetch(server.url("/page")).body, "fine");
  // Every request is recorded, the 429 included, and the sequence ends on its last answer.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpServer, CompressesOnlyAnswersMarkedGzip) {
  HttpServer server;
  const std::string text(5000, 'z');
  server.answer("/gz", {.body = text, .gzip = true});
  server.answer("/plain", {.body = text});

  EXPECT_EQ(fetch(server.url("/gz")).body, text);
  const auto raw = fetch(server.url("/gz"), {.decode = false});
  EXPECT_THAT(raw.headers, HasSubstr("Content-Encoding: gzip"));
  // The raw body matches gzip_compress byte for byte, so the server compresses with that same
  // function.
  EXPECT_EQ(raw.body, gzip_compress(text));

  const auto plain = fetch(server.url("/plain"), {.decode = false});
  EXPECT_EQ(plain.body, text);
  EXPECT_THAT(plain.headers, ::testing::Not(HasSubstr("Content-Encoding")));
  EXPECT_EQ(server.requests_to("/plain")[0].header("Accept-Encoding"), "gzip");
}

TEST(HttpServer, ServesFilesQueriesAndUnknownPaths) {
  HttpServer server;
  Sandbox box;
  const auto file = box.write_file("feed.xml", "<rss/>");
  server.serve_file("/feed.xml", file, "application/rss+xml");
  server.answer("/search", {.body = "any"});
  // A route with a query matches only that exact query; any other query on /search falls back to
  // the plain path answer.
  server.answer("/search?q=1", {.body = "one"});

  const auto served = fetch(server.url("/feed.xml"));
  EXPECT_EQ(served.body, "<rss/>");
  EXPECT_THAT(served.headers, HasSubstr("application/rss+xml"));
  EXPECT_EQ(fetch(server.url("/search?q=1")).body, "one");
  EXPECT_EQ(fetch(server.url("/search?q=2")).body, "any");
  const auto missing = fetch(server.url("/nothing"));
  EXPECT_EQ(missing.status, 404);
  // An unknown path gets 404 with an empty body rather than an error.
  EXPECT_EQ(missing.body, "");
}

TEST(HttpServer, DelaysAnswers) {
  HttpServer server;
  server.answer("/slow", {.body = "late", .delay = std::chrono::milliseconds(600)});
  // The 600 ms delay outlasts the 100 ms client timeout, so libcurl gives up first.
  EXPECT_EQ(fetch(server.url("/slow"), {.timeout_ms = 100}).code, CURLE_OPERATION_TIMEDOUT);
}

// A held answer waits for release() however long the test takes, then goes
// as scripted; answers held after the release go at once, and a server that
// stops lets its held requests go.
TEST(HttpServer, HoldsAnswersUntilTheTestReleasesThem) {
  HttpServer server;
  server.answer("/held", {.body = "late", .held = true});
  auto first = std::async(std::launch::async, [&] { return fetch(server.url("/held")); });
  // Waits until the server holds the request, so release() below cannot run before the request
  // arrives.
  ASSERT_TRUE(eventually([&] { return server.held_requests() == 1; }));
  // A 50 ms wait still times out, which shows the answer is held and not merely slow.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  server.release();
  EXPECT_EQ(first.get().body, "late");
  EXPECT_EQ(server.held_requests(), 0u);
  EXPECT_EQ(fetch(server.url("/held")).body, "late");

  auto stopped = std::make_unique<HttpServer>();
  stopped->answer("/held", {.body = "late", .held = true});
  // The URL is captured by value because the server object is destroyed while the request is still
  // running.
  auto cut = std::async(std::launch::async, [url = stopped->url("/held")] { return fetch(url); });
  ASSERT_TRUE(eventually([&] { return stopped->held_requests() == 1; }));
  stopped.reset();
  cut.get();  // returns: the request no longer waits
}

}  // namespace
}  // namespace zelvo::test

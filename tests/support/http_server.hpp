#pragma once
// A local HTTP server for tests: listens on 127.0.0.1 on a free port, answers
// every method on every path from a script, and records each request.
//
//   zelvo::test::HttpServer server;
//   server.answer("/feed.xml", {.body = rss, .content_type = "application/rss+xml"});
//   server.answer_sequence("/page", {{.status = 429}, {.body = "<html>...</html>"}});
//   ... run the code under test against server.url("/feed.xml") ...
//   EXPECT_EQ(server.requests_to("/page").size(), 2u);
//
// A path without an answer gets 404 with an empty body. The server never
// compresses on its own: only an answer marked `gzip` is sent compressed.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::test {

// One scripted answer.
struct Answer {
  int status = 200;
  std::string body{};
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers{};  // extra headers
  std::chrono::milliseconds delay{0};                          // waited before answering
  bool gzip = false;  // body sent gzip-compressed, "Content-Encoding: gzip"
};

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;                                 // percent-decoded path, without the query
  std::string query;                                // raw text after '?', empty when there is none
  std::string target;                               // raw request target (path and query as sent)
  std::multimap<std::string, std::string> headers;  // names as sent
  std::multimap<std::string, std::string> params;   // decoded query parameters
  std::string body;

  // The first value of header `name` (any case), or "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

class HttpServer {
 public:
  // Binds 127.0.0.1 on a free port and serves until destroyed.
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

  // Every request for `path` gets `answer`. A key holding '?' ("/search?q=1")
  // matches that exact path and query and is tried before the bare path.
  void answer(std::string path, Answer answer);
  // The n-th request for `path` gets answers[n]; the last one repeats.
  void answer_sequence(std::string path, std::vector<Answer> answers);
  // Every request for `path` gets the file's current content.
  void serve_file(std::string path, std::filesystem::path file,
                  std::string content_type = "application/octet-stream");

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// gzip-compresses `data` (used for `Answer::gzip`; handy for fixtures too).
std::string gzip_compress(std::string_view data);

}  // namespace zelvo::test

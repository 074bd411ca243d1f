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
// A path without an answer gets 404 with an empty body. The server compresses
// on its own only an answer marked `server_compression`; an answer marked
// `gzip` is always sent compressed. Delays end early when the server stops.
//
// An answer marked `held` waits until the test lets it go, for a request that
// must still be running when the test takes its next step, on any machine:
//
//   server.answer("/check", {.body = "...", .held = true});
//   ... start the request, then the step that must meet it running ...
//   server.release();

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

// A body sent slowly, as a server on a slow link sends it: the head at once,
// then the body in `pieces` pieces of equal size (the last one shorter),
// each after a pause of `gap`.
struct Dribble {
  std::size_t pieces = 0;  // 0: the body at once
  std::chrono::milliseconds gap{0};
};

// One scripted answer.
struct Answer {
  int status = 200;
  std::string body{};
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers{};  // extra headers
  std::chrono::milliseconds delay{0};                          // waited before answering
  // Sent only once the test calls release() (or the server stops).
  bool held = false;
  bool gzip = false;     // body sent gzip-compressed, "Content-Encoding: gzip"
  bool chunked = false;  // body sent in chunks, without Content-Length
  // The server compresses a text body as the request's Accept-Encoding
  // allows (brotli first), as a web server would.
  bool server_compression = false;
  Dribble dribble{};  // with Content-Length, never compressed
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

  // Lets every held answer go: those waiting now and any asked for later.
  void release();
  // How many requests wait for a held answer now.
  std::size_t held_requests() const;

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 where nothing listens (a server's, after it stopped),
// for connection failures.
int closed_port();

// A port on 127.0.0.1 where no connection is ever made: its listener's
// queue is held full, so the handshake of a new connection never completes,
// as with a server behind a firewall that drops packets. For time limits of
// the connect phase; the port stays so while the object lives.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

 private:
  void close_all();

  int listener_ = -1;
  int filler_ = -1;  // the one connection that fills the queue
  int port_ = 0;
};

// One piece of a raw answer: its bytes at once, or one at a time with
// `byte_gap` before each.
struct RawPiece {
  std::string bytes;
  std::chrono::milliseconds byte_gap{0};
};

// A server on 127.0.0.1 that answers every request with the bytes of its
// pieces as they stand (status line, head and body), for what HttpServer
// cannot send, such as a head line that trickles in. Each connection gets
// one answer, then is closed; gaps end early when the server is destroyed.
class RawAnswerServer {
 public:
  explicit RawAnswerServer(std::vector<RawPiece> answer);
  ~RawAnswerServer();
  RawAnswerServer(const RawAnswerServer&) = delete;
  RawAnswerServer& operator=(const RawAnswerServer&) = delete;

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// gzip-compresses `data` (used for `Answer::gzip`; handy for fixtures too).
std::string gzip_compress(std::string_view data);

}  // namespace zelvo::test

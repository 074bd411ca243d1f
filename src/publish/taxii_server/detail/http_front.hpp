#pragma once
// An event-driven HTTP/1.1 front for small read-only APIs: one thread waits
// on every connection with epoll, a pool of workers computes the answers, so
// no slow or idle client holds a worker.
//
//   HttpFront front(settings, [](const HttpRequest& request) { return HttpReply{...}; });
//   front.bind(address);  // then front.port()
//   front.serve();        // until stop() from another thread
//
// What it guards against:
// - the whole request head must arrive within `head_deadline` of its first
//   byte (of the accept for a connection's first request); after that the
//   connection is closed without an answer;
// - at `max_connections` open connections a new one closes the connection
//   that has been idle longest (between requests, nothing pending), and is
//   itself closed when none is idle; one address holds at most
//   `max_per_address` connections the same way;
// - a head longer than `max_head_bytes` answers 431; a request with a body
//   is answered, then its connection closed; the client's unread answers are
//   bounded by answering one request at a time.
// Keep-alive has no request limit (HTTP/1.0 keeps the connection only when
// asked); pipelined requests are answered one after another, in order. HEAD
// is answered as GET without the body.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::publish::detail {

// Where a request head ends ("\r\n\r\n") in a buffer that grows read by
// read: each search covers only what came since the last one (and the three
// bytes before it, where the end may have begun), so a head that trickles in
// is not searched again from its start on every read.
class HeadEndSearch {
 public:
  // The end's offset in `buffer`, or npos while it has not come; after a
  // find the search starts afresh (the caller takes the head off).
  std::size_t find(std::string_view buffer);
  // For a buffer emptied without a find.
  void restart() { searched_ = 0; }

 private:
  std::size_t searched_ = 0;
};

// One request head as the handler sees it.
struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::optional<std::string> authorization;
  std::optional<std::string> accept;
};

struct HttpReply {
  int status = 200;
  std::string content_type{};  // empty: no Content-Type (and no body expected)
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};  // further headers
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

struct HttpFrontSettings {
  std::size_t worker_threads = 8;
  std::size_t max_connections = 4096;
  std::size_t max_per_address = 256;
  std::chrono::milliseconds head_deadline{std::chrono::seconds(10)};
  // A connection idle this long between requests is closed.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  // An answer the client does not take within this time closes the connection.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(10)};
  std::size_t max_head_bytes = 16 * 1024;
};

// The status line's reason for the statuses the front and its handlers use.
std::string_view http_reason(int status);

// The whole answer as sent: status line, Content-Type and Content-Length,
// the further headers, "Connection: close" when `close`, then the body unless
// `head_only`.
std::string http_answer_text(const HttpReply& reply, bool head_only, bool close);

class HttpFront {
 public:
  HttpFront(HttpFrontSettings settings, HttpHandler handler);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Opens the listening socket on an IP literal ("::" style text when
  // `ipv6`); port 0 lets the system choose. Throws std::system_error.
  void bind(const std::string& ip, std::uint16_t port, bool ipv6);
  std::uint16_t port() const;

  // Serves until stop(); throws when the event loop cannot run.
  void serve();
  // Ends serve() from another thread (or before it started).
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo::publish::detail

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
// - a head is due within `head_deadline`: its clock starts at the accept,
//   or when input comes (or is left over) while no request is in progress,
//   and runs until the head is whole; a late connection is closed without an
//   answer, however the bytes trickled in;
// - at `max_connections` open connections a new one closes the connection
//   whose head has been pending longest, else the one that has been idle
//   longest (answered, nothing pending, no unread input), else is closed
//   itself; one address (an IPv6 /64) holds at most `max_per_address`
//   connections the same way. Either is found in constant time (lists kept
//   in clock order). A connection with a request in progress is never
//   closed to make room. The cap is clamped to the descriptors the process
//   may open, whose soft limit is raised to the hard one first;
// - a head longer than `max_head_bytes` answers 431, one that is not
//   RFC 9112's (a bare line feed, a field name that is not a token, white
//   space before a colon, a Content-Length that is not one number) 400; a
//   request with a body is answered, then its connection closed; the
//   client's unread answers are bounded by answering one request at a time;
// - an answer of which the client takes no byte for `write_stall` closes the
//   connection; one that keeps taking bytes gets the whole answer, however
//   long that takes. The answers still going out hold at most
//   `max_writing_bytes` of bodies (each body counted once, however many
//   connections send it): past it, the connections that took no byte for
//   the longest are closed first.
// Keep-alive has no request limit (HTTP/1.0 keeps the connection only when
// asked); pipelined requests are answered in order, one after another, also
// when the client has shut its sending side after them. HEAD is answered as
// GET without the body. The front's own answers (400, 431, and 500 when the
// handler throws) come from `refusal`; a handler's exception is reported as
// one line through `report`. A body is sent as the handler gave it, never
// copied: the head is written beside it in one gather write (see HttpBody).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/http_front/http_head.hpp"

namespace zelvo::http_front {

// An answer's body: immutable text that the one who made it (for example a
// cache of answers) and every connection sending it share, so it is written
// once and never copied on its way to the sockets.
class HttpBody {
 public:
  HttpBody() = default;
  // Either takes the text over (moved, not copied) or shares it.
  HttpBody(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  HttpBody(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

  std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  std::size_t size() const { return text_ ? text_->size() : 0; }
  // The memory the text holds (its capacity).
  std::size_t held_bytes() const { return text_ ? text_->capacity() : 0; }
  // The same for every body that shares this text.
  const void* identity() const { return text_.get(); }

 private:
  std::shared_ptr<const std::string> text_;
};

struct HttpReply {
  int status = 200;
  std::string content_type{};  // empty: no Content-Type (and no body expected)
  HttpBody body{};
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
  // An answer of which the client takes no byte this long closes the connection.
  std::chrono::milliseconds write_stall{std::chrono::seconds(10)};
  // The bytes of bodies the answers still going out may hold together.
  std::size_t max_writing_bytes = std::size_t{512} << 20;
  std::size_t max_head_bytes = 16 * 1024;
  // The front's own answer with `status` (400, 431, 500) and a description
  // of why; none: the bare status.
  std::function<HttpReply(int status, std::string_view why)> refusal{};
  // The steady clock the limits are timed on; none: the system's. Tests
  // give a clock they move.
  std::function<std::chrono::steady_clock::time_point()> clock{};
  // Receives one line for each request whose handler threw, naming the
  // request's method and path (never its query or headers) and the cause;
  // none: standard error.
  std::function<void(std::string_view line)> report{};
};

// The status line's reason for the statuses the front and its handlers use.
std::string_view http_reason(int status);

// The head of the answer as sent: status line, Content-Type and
// Content-Length, the further headers, "Connection: close" when `close`, and
// the empty line. The body (unless the request was HEAD) follows it.
std::string http_answer_head(const HttpReply& reply, bool close);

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
  // Requests handed to a worker whose outcome the event loop has not taken
  // yet. Such a connection is neither pending nor idle, so it is never closed
  // to make room, even when its answer has already reached the client (the
  // worker writes it before it reports). Safe to read from any thread.
  std::size_t answers_in_flight() const;

  // Serves until stop(); throws when the event loop cannot run.
  void serve();
  // Ends serve() from another thread (or before it started).
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo::http_front

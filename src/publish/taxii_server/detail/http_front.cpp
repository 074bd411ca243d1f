/*
 * Runs a single-threaded epoll loop that accepts connections, reads request heads, parses them and
 * writes answers, while the handler runs on a worker Runtime. Workers push finished answer text
 * onto a mutex-guarded completions list and ring an eventfd; the loop matches each completion by
 * descriptor and connection id, so a reused descriptor never gets a stale answer. Each connection
 * has at most one request in flight, and pipelined bytes wait in its buffer. Every 100 ms a sweep
 * enforces the head deadline, the write timeout and the idle timeout, and resumes a paused accept.
 * bind must precede serve; stop may be called from another thread.
 */
#include "publish/taxii_server/detail/http_front.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "common/core/runtime.hpp"
#include "common/text/ascii.hpp"

namespace zelvo::publish::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read ahead of the request being answered (pipelined requests); past
// this the connection is not read until the answer is out.
constexpr std::size_t kMaxBufferedInput = 64 * 1024;
// The most events taken per epoll_wait call; the rest are returned by the next call.
constexpr int kMaxEvents = 256;
// Also the epoll_wait timeout, so the sweep still runs when no socket is active.
constexpr std::chrono::milliseconds kSweepEvery{100};
constexpr std::chrono::milliseconds kAcceptPause{50};

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// `in` holds unparsed bytes, `out` the answer being sent from offset `out_sent`, and `id` tells
// this connection apart from a later one that reuses the same descriptor.
struct Connection {
  int fd = -1;
  std::uint64_t id = 0;
  std::string address;
  std::string in;
  std::string out;
  std::size_t out_sent = 0;
  bool busy = false;  // a worker computes its answer
  bool close_after_write = false;
  // Set while a head is awaited: from accept, or from the first byte of the next request. It is
  // empty while the connection idles between requests, so the idle timeout applies then instead of
  // the head deadline.
  std::optional<Clock::time_point> head_started;
  Clock::time_point last_activity;
  Clock::time_point write_started;
  // The epoll mask last registered, kept so update_interest can skip calls that change nothing.
  std::uint32_t interest = 0;
  HeadEndSearch head_search;

  // Only idle connections are ever evicted to make room.
  bool idle() const { return !busy && in.empty() && out.empty(); }
};

// Carries the connection id with the descriptor so that a completion for a closed connection is
// dropped.
struct Completion {
  int fd;
  std::uint64_t id;
  std::string text;
  bool close;
};

// A parsed request head, or the status that refuses it.
struct ParsedHead {
  HttpRequest request{};
  bool keep_alive = true;
  bool has_body = false;
  int refusal = 0;
};

// The request line is split at its first and last space, so "GET /a b HTTP/1.1" gives target "/a
// b". Only targets that start with '/' are accepted; an absolute URI gets 400. `head` excludes the
// final blank line.
ParsedHead parse_head(std::string_view head) {
  ParsedHead parsed;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  // first == last means the line has only one space, hence no separate version.
  if (first == std::string_view::npos || first == last) return {.refusal = 400};
  parsed.request.method = std::string(line.substr(0, first));
  parsed.request.target = std::string(line.substr(first + 1, last - first - 1));
  const std::string_view version = line.substr(last + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return {.refusal = 400};
  if (parsed.request.target.empty() || parsed.request.target.front() != '/') {
    return {.refusal = 400};
  }
  bool http10 = version == "HTTP/1.0";
  // HTTP/1.1 keeps the connection by default, HTTP/1.0 closes it.
  parsed.keep_alive = !http10;
  std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view field = head.substr(at, end - at);
    at = end + 2;
    if (field.empty()) continue;
    const std::size_t colon = field.find(':');
    // Folded continuation lines (leading blank) and fields without a colon are refused.
    if (colon == std::string_view::npos || field.front() == ' ' || field.front() == '\t') {
      return {.refusal = 400};
    }
    const std::string name = ascii::to_lower(field.substr(0, colon));
    const std::string value(ascii::trim(field.substr(colon + 1)));
    if (name == "authorization") {
      // A second Authorization field is refused, while repeated Accept fields are joined with
      // commas like one list.
      if (parsed.request.authorization) return {.refusal = 400};
      parsed.request.authorization = value;
    } else if (name == "accept") {
      parsed.request.accept = parsed.request.accept ? *parsed.request.accept + "," + value : value;
    } else if (name == "connection") {
      const std::string lower = ascii::to_lower(value);
      // "close" anywhere ends the connection. For HTTP/1.0 the keep-alive test runs afterwards, so
      // "close, keep-alive" keeps it.
      if (lower.find("close") != std::string::npos) parsed.keep_alive = false;
      if (http10 && lower.find("keep-alive") != std::string::npos) parsed.keep_alive = true;
    } else if (name == "content-length") {
      // Any Content-Length other than the exact text "0", such as "00", counts as a body, and so
      // does any Transfer-Encoding.
      if (value != "0") parsed.has_body = true;
    } else if (name == "transfer-encoding") {
      parsed.has_body = true;
    }
  }
  return parsed;
}

}  // namespace

// Resumes from three bytes before the end of the last search, so a terminator split across reads
// is still found. For example, after 10 bytes were searched, the next call starts at offset 7. A
// hit resets the position to 0 because dispatch erases the head. The buffer must only grow between
// misses; restart() is needed after it is cleared.
std::size_t HeadEndSearch::find(std::string_view buffer) {
  constexpr std::string_view kHeadEnd = "\r\n\r\n";
  const std::size_t from = searched_ >= kHeadEnd.size() ? searched_ - (kHeadEnd.size() - 1) : 0;
  const std::size_t end = buffer.find(kHeadEnd, from);
  searched_ = end == std::string_view::npos ? buffer.size() : 0;
  return end;
}

// Statuses not listed here get the phrase "Unknown".
std::string_view http_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "Unknown";
  }
}

// Content-Length is the body size even when head_only drops the body, so HEAD reports GET's
// length. Replies with an empty content_type, such as the bare error statuses from answer_now, get
// no Content-Type header and Content-Length 0.
std::string http_answer_text(const HttpReply& reply, bool head_only, bool close) {
  std::string text = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, http_reason(reply.status));
  if (!reply.content_type.empty()) text += fmt::format("Content-Type: {}\r\n", reply.content_type);
  text += fmt::format("Content-Length: {}\r\n", reply.body.size());
  for (const auto& [name, value] : reply.headers) text += fmt::format("{}: {}\r\n", name, value);
  if (close) text += "Connection: close\r\n";
  text += "\r\n";
  if (!head_only) text += reply.body;
  return text;
}

struct HttpFront::Impl {
  Impl(HttpFrontSettings settings, HttpHandler handler)
      : settings(settings),
        handler(std::move(handler)),
        workers(std::in_place, std::max<std::size_t>(1, settings.worker_threads)) {
    epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0) throw_errno("epoll_create1");
    wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) throw_errno("eventfd");
    // The eventfd is registered before anything else so that stop and the workers can wake the
    // loop.
    watch(wake_fd, EPOLLIN);
  }

  ~Impl() {
    workers.reset();  // the queued answers finish while every descriptor is still open
    for (auto& [fd, conn] : connections) ::close(fd);
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(wake_fd);
    ::close(epoll_fd);
  }

  HttpFrontSettings settings;
  HttpHandler handler;
  int epoll_fd = -1;
  int wake_fd = -1;
  int listen_fd = -1;
  std::uint16_t port = 0;
  // Atomic because stop is called from other threads while run polls it.
  std::atomic<bool> stopping{false};
  std::optional<Clock::time_point> accept_paused_until;
  std::uint64_t next_id = 1;
  std::unordered_map<int, Connection> connections;
  // Open connections counted by peer address text; an entry is erased when its count reaches zero.
  std::unordered_map<std::string, std::size_t> per_address;
  std::mutex completions_mutex;
  std::vector<Completion> completions;
  // Optional so that the destructor can shut the workers down before any descriptor is closed.
  std::optional<Runtime> workers;

  void watch(int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0) throw_errno("epoll_ctl");
  }

  // Adds to the eventfd counter. If the write fails because the counter is full, the descriptor is
  // already readable and the loop wakes anyway.
  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_fd, &one, sizeof one);
  }

  void run();
  void accept_all(Clock::time_point now);
  bool make_room_for(const std::string& address);
  std::optional<int> oldest_idle(const std::string* address) const;
  void on_ready(Connection& conn, std::uint32_t events, Clock::time_point now);
  void read_all(Connection& conn, Clock::time_point now);
  void dispatch(Connection& conn, Clock::time_point now);
  void answer_now(Connection& conn, const HttpReply& reply, Clock::time_point now);
  void flush(Connection& conn, Clock::time_point now);
  void take_completions(Clock::time_point now);
  void sweep(Clock::time_point now);
  void update_interest(Connection& conn);
  void close_connection(int fd);
};

// Loops until stop. On EINTR, count is -1 and no events are handled in that round.
void HttpFront::Impl::run() {
  std::vector<epoll_event> events(kMaxEvents);
  Clock::time_point last_sweep = Clock::now();
  while (!stopping.load()) {
    const int count =
        ::epoll_wait(epoll_fd, events.data(), kMaxEvents, static_cast<int>(kSweepEvery.count()));
    if (count < 0 && errno != EINTR) throw_errno("epoll_wait");
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listen_fd) {
        accept_all(now);
      } else if (fd == wake_fd) {
        // Reading resets the eventfd counter to 0, so level-triggered epoll stops reporting it.
        std::uint64_t drained = 0;
        [[maybe_unused]] const auto got = ::read(wake_fd, &drained, sizeof drained);
        take_completions(now);
      } else if (const auto found = connections.find(fd); found != connections.end()) {
        on_ready(found->second, events[i].events, now);
      }
    }
    if (now - last_sweep >= kSweepEvery) {
      sweep(now);
      last_sweep = now;
    }
  }
}

// A linear scan over all connections; a null address matches any peer.
std::optional<int> HttpFront::Impl::oldest_idle(const std::string* address) const {
  std::optional<int> oldest;
  Clock::time_point oldest_time{};
  for (const auto& [fd, conn] : connections) {
    if (!conn.idle() || (address && conn.address != *address)) continue;
    if (!oldest || conn.last_activity < oldest_time) {
      oldest = fd;
      oldest_time = conn.last_activity;
    }
  }
  return oldest;
}

// The per-address cap is checked before the global one, and evicting an idle connection from the
// same peer can already free a global slot. For example, with max_per_address 4 and four
// connections from one peer, one of which is idle, that one is closed and the new one is kept;
// with none idle, the new connection is refused.
bool HttpFront::Impl::make_room_for(const std::string& address) {
  const auto count = per_address.find(address);
  if (count != per_address.end() && count->second >= settings.max_per_address) {
    const std::optional<int> victim = oldest_idle(&address);
    if (!victim) return false;
    close_connection(*victim);
  }
  if (connections.size() >= settings.max_connections) {
    const std::optional<int> victim = oldest_idle(nullptr);
    if (!victim) return false;
    close_connection(*victim);
  }
  return true;
}

// Accepts until accept4 fails, usually with EAGAIN, so one wakeup takes every pending connection.
void HttpFront::Impl::accept_all(Clock::time_point now) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: free the longest idle one, else stop accepting
        // for a moment (the listening socket would wake the loop at once).
        if (const auto victim = oldest_idle(nullptr)) {
          close_connection(*victim);
          continue;
        }
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
        accept_paused_until = now + kAcceptPause;
      }
      return;  // EAGAIN and the rest: nothing more to take now
    }
    // Stays empty for an address family other than the two handled below.
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET6) {
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
    } else {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    }
    std::string address(text);
    // A refused connection is closed at once, without any HTTP answer.
    if (!make_room_for(address)) {
      ::close(fd);
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    Connection conn;
    conn.fd = fd;
    conn.id = next_id++;
    conn.address = address;
    conn.head_started = now;  // the first head is due within the deadline of the accept
    conn.last_activity = now;
    conn.interest = EPOLLIN | EPOLLRDHUP;
    watch(fd, conn.interest);
    ++per_address[address];
    connections.emplace(fd, std::move(conn));
  }
}

// flush can close the connection and destroy `conn`, so its presence is checked again by the saved
// descriptor before reading.
void HttpFront::Impl::on_ready(Connection& conn, std::uint32_t events, Clock::time_point now) {
  const int fd = conn.fd;
  if (events & EPOLLOUT) {
    flush(conn, now);
    if (!connections.contains(fd)) return;
  }
  // Hangup and error events also go to read_all, where recv reports the close or the failure and
  // the connection is closed.
  if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) read_all(conn, now);
}

// Reads in 16 KiB chunks while less than 64 KiB is buffered, so the buffer can end up just under
// 80 KiB. Unread data waits in the kernel until the buffer drains.
void HttpFront::Impl::read_all(Connection& conn, Clock::time_point now) {
  char buffer[16 * 1024];
  while (conn.in.size() < kMaxBufferedInput) {
    const ssize_t got = ::recv(conn.fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      // Starts the head clock on the first byte of a new request. While busy, pipelined bytes do
      // not start it; dispatch sets it when the answer is taken.
      if (conn.in.empty() && !conn.head_started && !conn.busy) conn.head_started = now;
      conn.in.append(buffer, static_cast<std::size_t>(got));
      conn.last_activity = now;
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got < 0 && errno == EINTR) continue;
    // recv returning 0 means the peer closed. `conn` is destroyed here, so there is no dispatch.
    close_connection(conn.fd);  // the peer closed, or the connection failed
    return;
  }
  dispatch(conn, now);
}

// One request at a time: while busy or still writing, only the epoll mask is adjusted. Without a
// terminator the whole buffer counts as head, so an oversized partial head is refused with 431
// before it completes.
void HttpFront::Impl::dispatch(Connection& conn, Clock::time_point now) {
  if (conn.busy || !conn.out.empty()) return update_interest(conn);
  const std::size_t head_end = conn.head_search.find(conn.in);
  const std::size_t head_size = head_end == std::string::npos ? conn.in.size() : head_end + 4;
  if (head_size > settings.max_head_bytes) {
    conn.in.clear();
    conn.head_search.restart();
    return answer_now(conn, {.status = 431}, now);
  }
  if (head_end == std::string::npos) return update_interest(conn);
  ParsedHead parsed = parse_head(std::string_view(conn.in).substr(0, head_end));
  // Drops the head and its CRLFCRLF; whatever remains belongs to pipelined requests.
  conn.in.erase(0, head_end + 4);
  if (parsed.refusal != 0) {
    conn.in.clear();
    return answer_now(conn, {.status = parsed.refusal}, now);
  }
  // Bodies are never read. Closing after the answer keeps body bytes from being parsed as the next
  // request.
  const bool close = !parsed.keep_alive || parsed.has_body;
  if (parsed.has_body) conn.in.clear();  // the body is not read: the connection ends
  conn.head_started.reset();
  // Pipelined bytes already buffered start the next head's clock now.
  if (!conn.in.empty()) conn.head_started = now;
  conn.busy = true;
  update_interest(conn);
  const bool head_only = parsed.request.method == "HEAD";
  // Captures the descriptor and id, not the Connection, which may be closed or moved by a rehash
  // meanwhile. A handler exception becomes a 500.
  workers->spawn_blocking(
      [this, fd = conn.fd, id = conn.id, request = std::move(parsed.request), head_only, close] {
        HttpReply reply;
        try {
          reply = handler(request);
        } catch (const std::exception&) {
          reply = {.status = 500};
        }
        {
          const std::lock_guard lock(completions_mutex);
          completions.push_back({fd, id, http_answer_text(reply, head_only, close), close});
        }
        wake();
      });
}

// Used for refusals from the loop itself (400, 431): the handler is bypassed and the connection
// always closes after the write.
void HttpFront::Impl::answer_now(Connection& conn, const HttpReply& reply, Clock::time_point now) {
  conn.out = http_answer_text(reply, false, true);
  conn.out_sent = 0;
  conn.close_after_write = true;
  conn.write_started = now;
  flush(conn, now);
}

// The list is swapped out under the lock to keep the lock short. Completions whose descriptor is
// gone, or now belongs to a connection with another id, are dropped.
void HttpFront::Impl::take_completions(Clock::time_point now) {
  std::vector<Completion> done;
  {
    const std::lock_guard lock(completions_mutex);
    done.swap(completions);
  }
  for (Completion& completion : done) {
    const auto found = connections.find(completion.fd);
    if (found == connections.end() || found->second.id != completion.id) continue;
    Connection& conn = found->second;
    conn.busy = false;
    conn.out = std::move(completion.text);
    conn.out_sent = 0;
    conn.close_after_write = completion.close;
    conn.write_started = now;
    conn.last_activity = now;
    flush(conn, now);
  }
}

// Sends until all output is out. MSG_NOSIGNAL makes a closed peer give EPIPE, which closes the
// connection, instead of raising SIGPIPE. Once everything is sent, the connection either closes or
// moves on to a pipelined request.
void HttpFront::Impl::flush(Connection& conn, Clock::time_point now) {
  while (conn.out_sent < conn.out.size()) {
    const ssize_t sent = ::send(conn.fd, conn.out.data() + conn.out_sent,
                                conn.out.size() - conn.out_sent, MSG_NOSIGNAL);
    if (sent > 0) {
      conn.out_sent += static_cast<std::size_t>(sent);
      continue;
    }
    // The socket is full, so update_interest turns on EPOLLOUT and the rest is sent when it
    // becomes writable.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return update_interest(conn);
    if (sent < 0 && errno == EINTR) continue;
    return close_connection(conn.fd);
  }
  conn.out.clear();
  conn.out_sent = 0;
  if (conn.close_after_write) return close_connection(conn.fd);
  conn.last_activity = now;
  dispatch(conn, now);  // a pipelined request may be waiting
}

// EPOLLIN is dropped once 64 KiB is buffered, which stops reading a client that pipelines too
// much. EPOLLOUT is wanted only while output is pending. The mask is recorded only if epoll_ctl
// succeeds, so a failed change is tried again next time.
void HttpFront::Impl::update_interest(Connection& conn) {
  std::uint32_t wanted = EPOLLRDHUP;
  if (conn.in.size() < kMaxBufferedInput) wanted |= EPOLLIN;
  if (!conn.out.empty()) wanted |= EPOLLOUT;
  if (wanted == conn.interest) return;
  epoll_event event{};
  event.events = wanted;
  event.data.fd = conn.fd;
  if (::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, conn.fd, &event) == 0) conn.interest = wanted;
}

// head_late: a head begun but not complete within head_deadline, while not busy or writing.
// write_late: output still pending write_timeout after it started. idle_long: nothing pending and
// no head begun for idle_timeout. Busy connections never expire here.
void HttpFront::Impl::sweep(Clock::time_point now) {
  if (accept_paused_until && now >= *accept_paused_until) {
    accept_paused_until.reset();
    watch(listen_fd, EPOLLIN);
  }
  // Descriptors are collected first because close_connection erases from the map being iterated.
  std::vector<int> expired;
  for (const auto& [fd, conn] : connections) {
    const bool head_late = !conn.busy && conn.out.empty() && conn.head_started &&
                           now - *conn.head_started > settings.head_deadline;
    const bool write_late = !conn.out.empty() && now - conn.write_started > settings.write_timeout;
    const bool idle_long =
        conn.idle() && !conn.head_started && now - conn.last_activity > settings.idle_timeout;
    if (head_late || write_late || idle_long) expired.push_back(fd);
  }
  for (const int fd : expired) close_connection(fd);
}

// Does nothing for a descriptor that is not open, so the several close paths may meet without
// harm.
void HttpFront::Impl::close_connection(int fd) {
  const auto found = connections.find(fd);
  if (found == connections.end()) return;
  const auto count = per_address.find(found->second.address);
  if (count != per_address.end() && --count->second == 0) per_address.erase(count);
  ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  connections.erase(found);
}

HttpFront::HttpFront(HttpFrontSettings settings, HttpHandler handler)
    : impl_(std::make_unique<Impl>(settings, std::move(handler))) {}

HttpFront::~HttpFront() { stop(); }

void HttpFront::bind(const std::string& ip, std::uint16_t port, bool ipv6) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw_errno("socket");
  // SO_REUSEADDR lets a restarted server bind again while old connections sit in TIME_WAIT.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    ::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr);
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr);
    length = sizeof *v4;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category());
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  // The port is read back with getsockname, so binding port 0 reports the port the kernel chose.
  impl_->port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  impl_->listen_fd = fd;
  impl_->watch(fd, EPOLLIN);
}

std::uint16_t HttpFront::port() const { return impl_->port; }

// Runs the loop on the calling thread until stop.
void HttpFront::serve() {
  if (impl_->listen_fd < 0) throw std::logic_error("the HTTP front is not bound");
  impl_->run();
}

// Setting the flag before waking the loop means epoll_wait returns and sees it at once, instead of
// after up to 100 ms.
void HttpFront::stop() {
  impl_->stopping.store(true);
  impl_->wake();
}

}  // namespace zelvo::publish::detail

#include "common/http_front/http_front.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "common/core/console_text.hpp"
#include "common/core/errors.hpp"
#include "common/core/line_writer.hpp"
#include "common/core/runtime.hpp"
#include "common/platform/open_file_limit.hpp"

namespace zelvo::http_front {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes read ahead of the request being answered (pipelined requests); past
// this the connection is not read until the answer is out.
constexpr std::size_t kMaxBufferedInput = 64 * 1024;
constexpr int kMaxEvents = 256;
constexpr std::chrono::milliseconds kSweepEvery{100};
constexpr std::chrono::milliseconds kAcceptPause{50};
// Connections taken per wake-up of the listening socket: a crowd waiting in
// the backlog is taken in turns with the reads of the connections already
// open, so a client's first request is read before newcomers can push its
// connection out.
constexpr int kAcceptsPerTurn = 64;
// Descriptors kept for what is not a client: the listening socket, epoll,
// the wake-up, the database files and their journals, the log.
constexpr std::size_t kReservedDescriptors = 64;

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Connections in the order their clock started (the oldest first), so the
// one to close is at the front and every move costs constant time.
using FdList = std::list<int>;

// An answer going out: its head, then its body (none after HEAD), of which
// `sent` bytes are written.
struct Outgoing {
  std::string head;
  HttpBody body;
  std::size_t sent = 0;

  std::size_t size() const { return head.size() + body.size(); }
  bool empty() const { return size() == 0; }
  bool done() const { return sent == size(); }
};

// Which of the waiting lists holds a connection.
enum class Waiting {
  none,  // a request is in progress (computed or being written)
  head,  // its head clock runs: nothing asked yet, or input that is no whole head
  idle,  // answered, nothing pending
};

struct Connection {
  int fd = -1;
  std::uint64_t id = 0;
  std::string address;  // as counted: an IPv4 address, an IPv6 /64
  std::string in;
  Outgoing out;
  bool busy = false;  // a worker computes its answer
  bool close_after_write = false;
  bool answered_once = false;
  bool input_ended = false;  // the client shut its sending side
  bool closing = false;      // closed while busy: goes when the worker is done
  Waiting waiting = Waiting::none;
  FdList::iterator in_all{};                    // in the list of `waiting`, over every address
  FdList::iterator in_address{};                // and in its address's own
  std::optional<FdList::iterator> in_writes{};  // while an answer is being written
  Clock::time_point clock_started{};            // of the head, or of the idle time
  // When the worker's write took the whole answer: the idle time starts
  // there, not when the loop learns of it.
  std::optional<Clock::time_point> answered_at{};
  // When the client last took a byte of the answer going out (or it began).
  Clock::time_point write_progress{};
  std::uint32_t interest = 0;
  HeadEndSearch head_search;

  bool in_progress() const { return busy || !out.empty(); }
};

// What one address holds.
struct AddressShare {
  std::size_t count = 0;
  FdList heads;
  FdList idle;
};

struct Completion {
  int fd;
  std::uint64_t id;
  Outgoing answer;  // with the bytes the worker wrote itself
  bool close;
  Clock::time_point written;  // when the worker began its write
};

// The text a peer's connections are counted under: the IPv4 address (also
// when mapped into IPv6), or the IPv6 /64 its address lies in, as one host
// is usually given a whole /64.
std::string counted_address(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = "";
  if (peer.ss_family != AF_INET6) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    return text;
  }
  in6_addr address = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    ::inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
    return text;
  }
  std::memset(&address.s6_addr[8], 0, 8);
  ::inet_ntop(AF_INET6, &address, text, sizeof text);
  return std::string(text) + "/64";
}

// What epoll reports for a descriptor: the descriptor and, for a connection,
// its id, so that an event of a connection closed earlier in the same batch
// never reaches a new connection given the same descriptor.
std::uint64_t event_key(int fd, std::uint64_t id = 0) {
  return (id << 32) | static_cast<std::uint32_t>(fd);
}

// Whether the kernel holds bytes of `fd` not read yet.
bool has_unread_input(int fd) {
  int pending = 0;
  return ::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0;
}

// One gather write of what `answer` has not sent yet: the rest of its head
// and of its body, from where they lie.
ssize_t send_rest(int fd, const Outgoing& answer, int flags) {
  iovec parts[2];
  std::size_t count = 0;
  if (answer.sent < answer.head.size()) {
    parts[count++] = {const_cast<char*>(answer.head.data()) + answer.sent,
                      answer.head.size() - answer.sent};
  }
  const std::string_view body = answer.body.view();
  const std::size_t body_sent =
      answer.sent > answer.head.size() ? answer.sent - answer.head.size() : 0;
  if (body_sent < body.size()) {
    parts[count++] = {const_cast<char*>(body.data()) + body_sent, body.size() - body_sent};
  }
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = count;
  return ::sendmsg(fd, &message, flags | MSG_NOSIGNAL);
}

// Writes what the socket takes at once of `answer`. An error is left to the
// event loop, whose next write meets it again.
void send_at_once(int fd, Outgoing& answer) {
  while (!answer.done()) {
    const ssize_t got = send_rest(fd, answer, MSG_DONTWAIT);
    if (got > 0) {
      answer.sent += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

}  // namespace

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

std::string http_answer_head(const HttpReply& reply, bool close) {
  std::string text = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, http_reason(reply.status));
  if (!reply.content_type.empty()) text += fmt::format("Content-Type: {}\r\n", reply.content_type);
  text += fmt::format("Content-Length: {}\r\n", reply.body.size());
  for (const auto& [name, value] : reply.headers) text += fmt::format("{}: {}\r\n", name, value);
  if (close) text += "Connection: close\r\n";
  text += "\r\n";
  return text;
}

struct HttpFront::Impl {
  Impl(HttpFrontSettings settings, HttpHandler handler)
      : settings(std::move(settings)),
        handler(std::move(handler)),
        workers(std::in_place, std::max<std::size_t>(1, this->settings.worker_threads)) {
    if (!this->settings.clock) this->settings.clock = [] { return Clock::now(); };
    const std::size_t descriptors = platform::raise_open_file_limit();
    const std::size_t for_clients = descriptors > 2 * kReservedDescriptors
                                        ? descriptors - kReservedDescriptors
                                        : descriptors / 2;
    this->settings.max_connections =
        std::max<std::size_t>(1, std::min(this->settings.max_connections, for_clients));
    epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0) throw_errno("epoll_create1");
    wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) throw_errno("eventfd");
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
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> answers_in_flight{0};
  std::optional<Clock::time_point> accept_paused_until;
  std::uint64_t next_id = 1;
  std::unordered_map<int, Connection> connections;
  std::unordered_map<std::string, AddressShare> per_address;
  FdList heads;   // every connection whose head clock runs, the oldest first
  FdList idle;    // every idle one, idle longest first
  FdList writes;  // every one with an answer going out, the one that took a byte longest ago first
  // The bodies of the answers going out, each with the number of
  // connections sending it, and the bytes they hold together.
  std::unordered_map<const void*, std::size_t> writing_bodies;
  std::size_t writing_bytes = 0;
  std::mutex completions_mutex;
  std::vector<Completion> completions;
  std::optional<Runtime> workers;

  void watch(int fd, std::uint32_t events, std::uint64_t id = 0) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = event_key(fd, id);
    if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0) throw_errno("epoll_ctl");
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_fd, &one, sizeof one);
  }

  void run();
  // Where a connection whose clock starts at `since` goes in `list` (kept
  // in clock order): almost always its end.
  FdList::iterator place_by_clock(FdList& list, Clock::time_point since);
  void accept_all(Clock::time_point now);
  bool make_room_for(const std::string& address, Clock::time_point now);
  std::optional<int> first_to_close(FdList& pending_heads, FdList& idle_ones,
                                    Clock::time_point now);
  void on_ready(Connection& conn, std::uint32_t events, Clock::time_point now);
  void read_all(Connection& conn, Clock::time_point now);
  void dispatch(Connection& conn, Clock::time_point now);
  void start_answer(Connection& conn, HttpRequest request, bool close);
  void answer_now(Connection& conn, int status, std::string_view why, Clock::time_point now);
  HttpReply refusal(int status, std::string_view why) const;
  void start_writing(Connection& conn, Outgoing answer, bool close, Clock::time_point now);
  void flush(Connection& conn, Clock::time_point now);
  void took_bytes(Connection& conn);
  void hold_body(const HttpBody& body);
  void let_go_of_body(const HttpBody& body);
  void make_room_for_writing(int fd);
  void take_completions(Clock::time_point now);
  void settle(Connection& conn, Clock::time_point now);
  void unlist(Connection& conn);
  void sweep(Clock::time_point now);
  void update_interest(Connection& conn);
  void close_connection(int fd);
};

void HttpFront::Impl::run() {
  std::vector<epoll_event> events(kMaxEvents);
  Clock::time_point last_sweep = settings.clock();
  while (!stopping.load()) {
    const int count =
        ::epoll_wait(epoll_fd, events.data(), kMaxEvents, static_cast<int>(kSweepEvery.count()));
    if (count < 0 && errno != EINTR) throw_errno("epoll_wait");
    const Clock::time_point now = settings.clock();
    for (int i = 0; i < count; ++i) {
      const auto fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
      const std::uint64_t id = events[i].data.u64 >> 32;
      if (id == 0 && fd == listen_fd) {
        accept_all(now);
      } else if (id == 0 && fd == wake_fd) {
        std::uint64_t drained = 0;
        [[maybe_unused]] const auto got = ::read(wake_fd, &drained, sizeof drained);
        take_completions(now);
      } else if (const auto found = connections.find(fd); found != connections.end() &&
                                                          (found->second.id & 0xffffffffu) == id &&
                                                          !found->second.closing) {
        on_ready(found->second, events[i].events, now);
      }
    }
    if (now - last_sweep >= kSweepEvery) {
      sweep(now);
      last_sweep = now;
    }
  }
}

// The connection to close for a newcomer: the head pending longest, else the
// connection idle longest. One whose input already waits in the kernel is
// read first: a whole request then starts (and the connection is no longer
// a candidate); a head still partial keeps its place and its clock.
std::optional<int> HttpFront::Impl::first_to_close(FdList& pending_heads, FdList& idle_ones,
                                                   Clock::time_point now) {
  for (;;) {
    FdList& candidates = pending_heads.empty() ? idle_ones : pending_heads;
    if (candidates.empty()) return std::nullopt;
    const int fd = candidates.front();
    if (!has_unread_input(fd)) return fd;
    Connection& conn = connections.at(fd);
    const Waiting before = conn.waiting;
    read_all(conn, now);
    const auto still = connections.find(fd);
    if (before == Waiting::head && still != connections.end() &&
        still->second.waiting == Waiting::head && pending_heads.front() == fd) {
      return fd;
    }
  }
}

bool HttpFront::Impl::make_room_for(const std::string& address, Clock::time_point now) {
  if (const auto share = per_address.find(address);
      share != per_address.end() && share->second.count >= settings.max_per_address) {
    const std::optional<int> victim = first_to_close(share->second.heads, share->second.idle, now);
    if (!victim) return false;
    close_connection(*victim);
  }
  if (connections.size() >= settings.max_connections) {
    const std::optional<int> victim = first_to_close(heads, idle, now);
    if (!victim) return false;
    close_connection(*victim);
  }
  return true;
}

void HttpFront::Impl::accept_all(Clock::time_point now) {
  for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: free one as for a cap, else stop accepting for
        // a moment (the listening socket would wake the loop at once).
        if (const auto victim = first_to_close(heads, idle, now)) {
          close_connection(*victim);
          continue;
        }
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
        accept_paused_until = now + kAcceptPause;
      }
      return;  // EAGAIN and the rest: nothing more to take now
    }
    std::string address = counted_address(peer);
    if (!make_room_for(address, now)) {
      ::close(fd);
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    Connection conn;
    conn.fd = fd;
    conn.id = next_id++;
    if ((next_id & 0xffffffffu) == 0) ++next_id;  // 0 marks the front's own descriptors
    conn.address = std::move(address);
    conn.interest = EPOLLIN | EPOLLRDHUP;
    watch(fd, conn.interest, conn.id & 0xffffffffu);
    ++per_address[conn.address].count;
    // The first head is due within the deadline of the accept.
    settle(connections.emplace(fd, std::move(conn)).first->second, now);
  }
}

void HttpFront::Impl::on_ready(Connection& conn, std::uint32_t events, Clock::time_point now) {
  const int fd = conn.fd;
  if (events & EPOLLOUT) {
    flush(conn, now);
    if (!connections.contains(fd)) return;
  }
  if (events & (EPOLLHUP | EPOLLERR)) return close_connection(fd);
  if (events & (EPOLLIN | EPOLLRDHUP)) read_all(conn, now);
}

void HttpFront::Impl::read_all(Connection& conn, Clock::time_point now) {
  char buffer[16 * 1024];
  while (!conn.input_ended && conn.in.size() < kMaxBufferedInput) {
    const ssize_t got = ::recv(conn.fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      conn.in.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) {
      // The client shut its side: what it sent is still answered.
      conn.input_ended = true;
      break;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno == EINTR) continue;
    close_connection(conn.fd);  // the connection failed
    return;
  }
  dispatch(conn, now);
}

void HttpFront::Impl::dispatch(Connection& conn, Clock::time_point now) {
  if (conn.in_progress()) return settle(conn, now);
  const HeadCut cut = cut_head(conn.in, conn.head_search, settings.max_head_bytes);
  switch (cut.kind) {
    case HeadCut::Kind::too_large:
      return answer_now(
          conn, 431,
          fmt::format("the request head is longer than {} bytes", settings.max_head_bytes), now);
    case HeadCut::Kind::malformed:
      return answer_now(conn, 400, "a line of the request head does not end in CR LF", now);
    case HeadCut::Kind::incomplete:
      // A client that has shut its side can never finish this head.
      if (conn.input_ended) return close_connection(conn.fd);
      return settle(conn, now);
    case HeadCut::Kind::complete:
      break;
  }
  ParsedHead parsed = parse_head(std::string_view(conn.in).substr(0, cut.head_size - 4));
  conn.in.erase(0, cut.head_size);
  if (parsed.refusal != 0) {
    return answer_now(conn, parsed.refusal, "the request head is not valid HTTP/1.1", now);
  }
  const bool close = !parsed.keep_alive || parsed.has_body;
  if (parsed.has_body) conn.in.clear();  // the body is not read: the connection ends
  conn.busy = true;
  conn.answered_at.reset();
  ++answers_in_flight;
  settle(conn, now);
  start_answer(conn, std::move(parsed.request), close);
}

void HttpFront::Impl::start_answer(Connection& conn, HttpRequest request, bool close) {
  workers->spawn_blocking([this, fd = conn.fd, id = conn.id, request = std::move(request), close] {
    const bool head_only = request.method == "HEAD";
    HttpReply reply;
    try {
      reply = handler(request);
    } catch (const std::exception& error) {
      const std::string_view path =
          std::string_view(request.target).substr(0, request.target.find('?'));
      const std::string line = fmt::format("{} {} failed: {}", console_safe(request.method),
                                           console_safe(path), console_safe(error_summary(error)));
      if (settings.report) {
        settings.report(line);
      } else {
        LineWriter::standard_error().line(line);
      }
      reply = refusal(500, "the answer could not be computed");
    }
    // The worker writes the answer itself, so the client has it without
    // waiting for the event loop's turn (the descriptor stays open while
    // the connection is busy); the loop writes what the socket did not take.
    Outgoing answer{.head = http_answer_head(reply, close),
                    .body = head_only ? HttpBody() : std::move(reply.body)};
    // Read before the write: a client can only act on its answer after
    // this, so the order of these clocks is the order clients were answered.
    const Clock::time_point written = settings.clock();
    send_at_once(fd, answer);
    bool first = false;
    {
      const std::lock_guard lock(completions_mutex);
      first = completions.empty();
      completions.push_back({fd, id, std::move(answer), close, written});
    }
    // One wake-up takes every completion queued before the loop runs.
    if (first) wake();
  });
}

HttpReply HttpFront::Impl::refusal(int status, std::string_view why) const {
  return settings.refusal ? settings.refusal(status, why) : HttpReply{.status = status};
}

void HttpFront::Impl::answer_now(Connection& conn, int status, std::string_view why,
                                 Clock::time_point now) {
  conn.in.clear();
  conn.head_search.restart();
  HttpReply reply = refusal(status, why);
  start_writing(conn, {.head = http_answer_head(reply, true), .body = std::move(reply.body)}, true,
                now);
}

void HttpFront::Impl::start_writing(Connection& conn, Outgoing answer, bool close,
                                    Clock::time_point now) {
  const int fd = conn.fd;
  const std::uint64_t id = conn.id;
  conn.out = std::move(answer);
  conn.close_after_write = close;
  conn.write_progress = settings.clock();
  hold_body(conn.out.body);
  settle(conn, now);
  flush(conn, now);
  const auto still = connections.find(fd);
  if (still != connections.end() && still->second.id == id && !still->second.out.empty()) {
    make_room_for_writing(fd);
  }
}

void HttpFront::Impl::hold_body(const HttpBody& body) {
  if (body.identity() == nullptr) return;
  if (++writing_bodies[body.identity()] == 1) writing_bytes += body.held_bytes();
}

void HttpFront::Impl::let_go_of_body(const HttpBody& body) {
  const auto found = writing_bodies.find(body.identity());
  if (found == writing_bodies.end()) return;
  if (--found->second == 0) {
    writing_bytes -= body.held_bytes();
    writing_bodies.erase(found);
  }
}

// Past the bytes the answers going out may hold, closes the connections that
// took no byte for the longest, never the one of `fd`.
void HttpFront::Impl::make_room_for_writing(int fd) {
  while (writing_bytes > settings.max_writing_bytes && !writes.empty() && writes.front() != fd) {
    close_connection(writes.front());
  }
}

// The client took bytes: its stall clock starts again, read after the write
// so that it is never earlier than the bytes taken.
void HttpFront::Impl::took_bytes(Connection& conn) {
  conn.write_progress = settings.clock();
  if (conn.in_writes) writes.splice(writes.end(), writes, *conn.in_writes);
}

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
    --answers_in_flight;
    if (conn.closing) {
      close_connection(conn.fd);
      continue;
    }
    conn.answered_once = true;
    if (completion.answer.done()) conn.answered_at = completion.written;
    start_writing(conn, std::move(completion.answer), completion.close, now);
  }
}

void HttpFront::Impl::flush(Connection& conn, Clock::time_point now) {
  bool took = false;
  while (!conn.out.done()) {
    const ssize_t sent = send_rest(conn.fd, conn.out, 0);
    if (sent > 0) {
      conn.out.sent += static_cast<std::size_t>(sent);
      took = true;
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (took) took_bytes(conn);
      return update_interest(conn);
    }
    if (sent < 0 && errno == EINTR) continue;
    return close_connection(conn.fd);
  }
  let_go_of_body(conn.out.body);
  conn.out = Outgoing();
  if (conn.close_after_write) return close_connection(conn.fd);
  dispatch(conn, now);  // a pipelined request may be waiting
}

// Puts a connection in the lists its state calls for. A list is entered at
// its back with its clock started now, so each stays in clock order; a
// connection that stays in its list keeps its clock (a head that trickles
// in is timed from its start).
void HttpFront::Impl::settle(Connection& conn, Clock::time_point now) {
  const Waiting wanted = conn.in_progress()                        ? Waiting::none
                         : !conn.in.empty() || !conn.answered_once ? Waiting::head
                                                                   : Waiting::idle;
  if (conn.out.empty() && conn.in_writes) {
    writes.erase(*conn.in_writes);
    conn.in_writes.reset();
  } else if (!conn.out.empty() && !conn.in_writes) {
    conn.in_writes = writes.insert(writes.end(), conn.fd);
  }
  if (wanted != conn.waiting) {
    unlist(conn);
    conn.waiting = wanted;
    if (wanted != Waiting::none) {
      AddressShare& share = per_address[conn.address];
      FdList& all = wanted == Waiting::head ? heads : idle;
      FdList& own = wanted == Waiting::head ? share.heads : share.idle;
      // Workers report out of order: an idle time that started before the
      // loop's turn takes its place by its clock.
      const Clock::time_point since =
          wanted == Waiting::idle && conn.answered_at ? std::min(*conn.answered_at, now) : now;
      conn.in_all = all.insert(place_by_clock(all, since), conn.fd);
      conn.in_address = own.insert(place_by_clock(own, since), conn.fd);
      conn.clock_started = since;
    }
    conn.answered_at.reset();
  }
  update_interest(conn);
}

FdList::iterator HttpFront::Impl::place_by_clock(FdList& list, Clock::time_point since) {
  auto place = list.end();
  while (place != list.begin() && connections.at(*std::prev(place)).clock_started > since) --place;
  return place;
}

void HttpFront::Impl::unlist(Connection& conn) {
  if (conn.waiting == Waiting::none) return;
  AddressShare& share = per_address[conn.address];
  (conn.waiting == Waiting::head ? heads : idle).erase(conn.in_all);
  (conn.waiting == Waiting::head ? share.heads : share.idle).erase(conn.in_address);
  conn.waiting = Waiting::none;
}

void HttpFront::Impl::update_interest(Connection& conn) {
  std::uint32_t wanted = 0;
  if (!conn.input_ended) wanted |= EPOLLRDHUP;
  if (!conn.input_ended && conn.in.size() < kMaxBufferedInput) wanted |= EPOLLIN;
  if (!conn.out.empty()) wanted |= EPOLLOUT;
  if (wanted == conn.interest) return;
  epoll_event event{};
  event.events = wanted;
  event.data.u64 = event_key(conn.fd, conn.id & 0xffffffffu);
  if (::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, conn.fd, &event) == 0) conn.interest = wanted;
}

// Closes what is late: each list is in clock order, so only its front is
// looked at until one is not late.
void HttpFront::Impl::sweep(Clock::time_point now) {
  if (accept_paused_until && now >= *accept_paused_until) {
    accept_paused_until.reset();
    watch(listen_fd, EPOLLIN);
  }
  const auto close_late = [&](FdList& list, std::chrono::milliseconds limit, auto started) {
    while (!list.empty() && now - started(connections.at(list.front())) > limit) {
      close_connection(list.front());
    }
  };
  close_late(heads, settings.head_deadline, [](const Connection& c) { return c.clock_started; });
  close_late(idle, settings.idle_timeout, [](const Connection& c) { return c.clock_started; });
  close_late(writes, settings.write_stall, [](const Connection& c) { return c.write_progress; });
}

void HttpFront::Impl::close_connection(int fd) {
  const auto found = connections.find(fd);
  if (found == connections.end()) return;
  Connection& conn = found->second;
  if (conn.busy) {
    // A worker may be writing to the descriptor: nothing more of it is read,
    // and it is closed when the worker is done.
    if (!conn.closing) {
      unlist(conn);
      ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
      conn.closing = true;
    }
    return;
  }
  unlist(conn);
  if (conn.in_writes) writes.erase(*conn.in_writes);
  if (!conn.out.empty()) let_go_of_body(conn.out.body);
  const auto share = per_address.find(conn.address);
  if (share != per_address.end() && --share->second.count == 0) per_address.erase(share);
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
  impl_->port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  impl_->listen_fd = fd;
  impl_->watch(fd, EPOLLIN);
}

std::uint16_t HttpFront::port() const { return impl_->port; }

std::size_t HttpFront::answers_in_flight() const { return impl_->answers_in_flight.load(); }

void HttpFront::serve() {
  if (impl_->listen_fd < 0) throw std::logic_error("the HTTP front is not bound");
  impl_->run();
}

void HttpFront::stop() {
  impl_->stopping.store(true);
  impl_->wake();
}

}  // namespace zelvo::http_front

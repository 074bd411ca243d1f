/*
 * Scripted local servers for tests. HttpServer sends every request on every method to one handler,
 * which records the request, finds a route by path plus query and then by bare path, and sends the
 * route's next Answer, a file or a 404. The routes, the recorded requests, the stopping and
 * released flags and the held count share one mutex. One condition variable wakes held answers,
 * delays and dribble gaps when the test calls release() or the destructor sets stopping.
 * RawAnswerServer runs its own accept loop, drops each request head and writes raw pieces, while
 * UnansweredPort keeps a listen queue full so that connects stall.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/text/ascii.hpp"
#include "support/sandbox.hpp"

namespace zelvo::test {
namespace {

// What a path is scripted to give.
struct Route {
  // handle picks answers[min(served, size - 1)], so the last answer repeats; answer_sequence
  // refuses an empty list, which keeps size - 1 from wrapping.
  std::vector<Answer> answers{};
  // Counts the requests that took an answer here: with two answers, requests get indexes 0, 1, 1
  // and so on.
  std::size_t served = 0;
  std::filesystem::path file{};  // set for a served file
  std::string file_type{};
};

RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.path = request.path;
  recorded.target = request.target;
  // The query is the raw text after the first '?', so "/a?x=1&y" gives "x=1&y"; without a '?' it
  // stays empty.
  if (const auto mark = request.target.find('?'); mark != std::string::npos) {
    recorded.query = request.target.substr(mark + 1);
  }
  // Copied into multimaps so a repeated header or parameter keeps every value.
  recorded.headers.insert(request.headers.begin(), request.headers.end());
  recorded.params.insert(request.params.begin(), request.params.end());
  recorded.body = request.body;
  return recorded;
}

void send(const Answer& answer, httplib::Response& response) {
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  if (answer.chunked) {
    // The body is copied into the provider because the provider runs after send returns, when
    // `answer` may be gone; it writes everything in one call, then ends the stream.
    response.set_chunked_content_provider(
        answer.content_type, [body = answer.body](std::size_t, httplib::DataSink& sink) {
          sink.write(body.data(), body.size());
          sink.done();
          return true;
        });
  } else if (answer.gzip) {
    // Compressed once, when the answer was scripted (see answer_sequence).
    response.set_header("Content-Encoding", "gzip");
    // The body was already compressed when scripted, so only the header is added here.
    response.set_content(answer.body, answer.content_type);
  } else if (!answer.body.empty()) {
    // An empty, plain body sets no content at all.
    response.set_content(answer.body, answer.content_type);
  }
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The multimap is ordered by the exact-case name, so "first" means first in that order among
    // the case variants.
    if (ascii::iequals(key, name)) return value;
  }
  return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& entry) { return ascii::iequals(entry.first, name); });
}

// A listener with a queue of one that never accepts: once one connection
// waits in the queue, the kernel drops the opening packet of every other.
UnansweredPort::UnansweredPort()
    : listener_(::socket(AF_INET, SOCK_STREAM, 0)), filler_(::socket(AF_INET, SOCK_STREAM, 0)) {
  // Port zero from the zeroed address lets the kernel choose a free port; getsockname then writes
  // it back into `address`, which connect reuses.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* const name = reinterpret_cast<sockaddr*>(&address);
  const bool listening =
      listener_ >= 0 && filler_ >= 0 && ::bind(listener_, name, sizeof address) == 0 &&
      ::listen(listener_, 0) == 0 && ::getsockname(listener_, name, &length) == 0;
  // Both sockets are closed before the throw, because the destructor does not run for a
  // constructor that throws.
  if (!listening || ::connect(filler_, name, sizeof address) != 0) {
    close_all();
    throw std::runtime_error("unanswered port: cannot hold a full listener on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

UnansweredPort::~UnansweredPort() { close_all(); }

void UnansweredPort::close_all() {
  // Either socket() call may have failed and left -1, so each descriptor is checked on its own.
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

std::string UnansweredPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int closed_port() {
  // The server is destroyed on return, so the port was bound a moment ago and has nothing
  // listening on it now.
  const HttpServer server;
  return server.port();
}

struct RawAnswerServer::Impl {
  std::vector<RawPiece> answer;
  int listener = -1;
  int port = 0;
  std::mutex mutex;
  bool stopping = false;            // guarded by `mutex`
  int connection = -1;              // guarded by `mutex`: the one being answered
  std::condition_variable stopped;  // signalled when `stopping` is set
  std::thread thread;

  // Waits `gap`, or less when the server stops meanwhile; false once it stops.
  bool wait_out(std::chrono::milliseconds gap) {
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, gap, [this] { return stopping; });
    return !stopping;
  }

  // Reads the request head (up to its blank line) and drops it.
  static bool read_head(int connection) {
    std::string head;
    char buffer[1024];
    // Reads until the blank line ends the head; any body after it is ignored. A peer close or a
    // recv error, including after stop's shutdown, yields false, and no answer is sent.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  void send_answer(int connection) {
    for (const RawPiece& piece : answer) {
      if (piece.byte_gap.count() == 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and any send
        // error ends the answer.
        if (::send(connection, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) return;
        continue;
      }
      // Each byte waits its gap first, so an eight-byte piece with a 100 ms gap takes about 800
      // ms.
      for (const char byte : piece.bytes) {
        if (!wait_out(piece.byte_gap) || ::send(connection, &byte, 1, MSG_NOSIGNAL) < 0) return;
      }
    }
  }

  void serve() {
    for (;;) {
      // After stop() shuts the listener down, accept fails and the loop ends.
      const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted < 0) return;  // the listener was shut down
      bool answering = false;
      {
        std::lock_guard lock(mutex);
        answering = !stopping;
        if (answering) connection = accepted;
      }
      if (answering && read_head(accepted)) send_answer(accepted);
      {
        // Cleared before close, so stop() never shuts down a descriptor number that close has
        // released.
        std::lock_guard lock(mutex);
        connection = -1;
      }
      ::close(accepted);
    }
  }

  // Ends the wait for a connection and the exchange on the current one.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      if (connection >= 0) ::shutdown(connection, SHUT_RDWR);
    }
    stopped.notify_all();
    ::shutdown(listener, SHUT_RDWR);
  }
};

RawAnswerServer::RawAnswerServer(std::vector<RawPiece> answer) : impl_(std::make_unique<Impl>()) {
  impl_->answer = std::move(answer);
  // Bound to loopback on a kernel-chosen port, with a queue of 8.
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* const name = reinterpret_cast<sockaddr*>(&address);
  if (impl_->listener < 0 || ::bind(impl_->listener, name, sizeof address) != 0 ||
      ::listen(impl_->listener, 8) != 0 || ::getsockname(impl_->listener, name, &length) != 0) {
    if (impl_->listener >= 0) ::close(impl_->listener);
    throw std::runtime_error("raw answer server: cannot listen on 127.0.0.1");
  }
  impl_->port = ntohs(address.sin_port);
  // The thread holds a raw Impl pointer; the destructor joins the thread before impl_ is freed.
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

RawAnswerServer::~RawAnswerServer() {
  // The listener is closed only after join, so the serving thread never uses a closed descriptor.
  impl_->stop();
  impl_->thread.join();
  ::close(impl_->listener);
}

std::string RawAnswerServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

std::string gzip_compress(std::string_view data) {
  z_stream stream{};
  // 16 + 15 window bits: a gzip wrapper instead of zlib's.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives an upper bound for the output, so a single deflate call with Z_FINISH can
  // finish the stream, and `out` is trimmed to total_out afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // deflateEnd runs before the result check, so the stream's memory is freed even when deflate
  // fails.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// Shared by the httplib threads that run handle and by the test thread that scripts routes and
// reads requests.
struct HttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::map<std::string, Route, std::less<>> routes;
  std::vector<RecordedRequest> requests;
  bool stopping = false;            // guarded by `mutex`
  bool released = false;            // guarded by `mutex`
  std::size_t held = 0;             // guarded by `mutex`: requests waiting for release()
  std::condition_variable stopped;  // signalled when `stopping` or `released` is set

  // Waits until the test releases held answers or the server stops.
  void wait_for_release() {
    // `held` counts the waiting requests for held_requests(). The wait has no time limit, and
    // since `released` is never reset, answers held after release() pass straight through.
    std::unique_lock lock(mutex);
    ++held;
    stopped.wait(lock, [this] { return stopping || released; });
    --held;
  }

  // Waits `delay`, or less when the server stops meanwhile; false once it
  // stops.
  bool wait_out(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // A zero delay does not wait but still reports whether the server is stopping.
    if (delay.count() > 0) stopped.wait_for(lock, delay, [this] { return stopping; });
    return !stopping;
  }

  void dribble(const Answer& answer, httplib::Response& response) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    // The piece size is rounded up: a 10-byte body in 3 pieces goes out as 4, 4 and 2 bytes.
    const std::size_t piece =
        (answer.body.size() + answer.dribble.pieces - 1) / answer.dribble.pieces;
    response.set_content_provider(answer.body.size(), answer.content_type,
                                  [this, body = answer.body, gap = answer.dribble.gap, piece](
                                      std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    // Every piece waits its gap first; returning false once
                                    // stopping aborts the response.
                                    if (!wait_out(gap)) return false;
                                    return sink.write(body.data() + offset,
                                                      std::min(piece, body.size() - offset));
                                  });
  }

  // Under the lock it records the request and copies out what to send, so the held wait, delay and
  // sending all happen after the lock is dropped.
  void handle(const httplib::Request& request, httplib::Response& response) {
    Answer answer;
    std::filesystem::path file;
    std::string file_type;
    bool found = false;
    {
      std::lock_guard lock(mutex);
      requests.push_back(record(request));
      auto route = routes.end();
      if (const auto mark = request.target.find('?'); mark != std::string::npos) {
        // The path plus "?query" is tried first, so a key such as "/search?q=1" matches only that
        // exact query before the bare path is used.
        route = routes.find(request.path + request.target.substr(mark));
      }
      if (route == routes.end()) route = routes.find(request.path);
      if (route != routes.end()) {
        found = true;
        Route& r = route->second;
        if (!r.file.empty()) {
          file = r.file;
          file_type = r.file_type;
        } else {
          answer = r.answers[std::min(r.served, r.answers.size() - 1)];
          ++r.served;
        }
      }
    }
    // The server would otherwise compress text answers for clients that accept it.
    if (!found || !file.empty() || !answer.server_compression) {
      // The request was recorded before this, so requests() still shows the Accept-Encoding the
      // client sent.
      const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    }
    if (!found) {
      response.status = 404;
    } else if (!file.empty()) {
      // The file is read on every request, so a change to it shows in the next answer.
      send({.body = read_text_file(file), .content_type = file_type}, response);
    } else {
      if (answer.held) wait_for_release();
      // The result is ignored: a stopping server still sends the answer at once.
      wait_out(answer.delay);
      // A dribbled answer ignores the gzip and chunked flags.
      if (answer.dribble.pieces > 0 && !answer.body.empty()) {
        dribble(answer, response);
      } else {
        send(answer, response);
      }
    }
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  auto& server = impl_->server;
  // SO_REUSEADDR only: with the default SO_REUSEPORT a second server could
  // share a port that is in use.
  server.set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // One request per connection: clients keep idle connections open, and
  // stop() would otherwise wait out the keep-alive time of each.
  server.set_keep_alive_max_count(1);
  const auto handler = [impl = impl_.get()](const httplib::Request& request,
                                            httplib::Response& response) {
    impl->handle(request, response);
  };
  // The ".*" pattern sends every path for these methods to the one handler.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  impl_->port = server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("test HTTP server: cannot bind 127.0.0.1");
  // Capturing `server` by reference holds because it lives in the heap-allocated Impl.
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() only works once the server runs.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // `stopping` is set and announced before server.stop(), so handlers waiting on held answers,
    // delays or dribble gaps return instead of holding up the stop.
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void HttpServer::answer(std::string path, Answer answer) {
  answer_sequence(std::move(path), {std::move(answer)});
}

void HttpServer::answer_sequence(std::string path, std::vector<Answer> answers) {
  if (answers.empty()) throw std::invalid_argument("answer_sequence needs at least one answer");
  // A large body compressed for every request would keep the client waiting
  // for its first byte as long as the machine is busy.
  for (auto& answer : answers) {
    // Only the compressed bytes are stored, so the original body is not kept.
    if (answer.gzip) answer.body = gzip_compress(answer.body);
  }
  std::lock_guard lock(impl_->mutex);
  // Replacing a route resets its `served` count to zero.
  impl_->routes[std::move(path)] = Route{.answers = std::move(answers)};
}

void HttpServer::serve_file(std::string path, std::filesystem::path file,
                            std::string content_type) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)] =
      Route{.file = std::move(file), .file_type = std::move(content_type)};
}

void HttpServer::release() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->stopped.notify_all();
}

std::size_t HttpServer::held_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->held;
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> HttpServer::requests_to(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> matching;
  for (const auto& request : impl_->requests) {
    // Compares the decoded path only, so "/page?a" and "/page?b" both count for "/page".
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

void HttpServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace zelvo::test

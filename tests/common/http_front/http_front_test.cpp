// The event-driven HTTP front over raw sockets on 127.0.0.1: keep-alive past
// any request count, pipelined requests in order, HEAD, refusals, and the
// guards against slow and idle clients (head deadline, connection caps, a
// stalled reader, the bytes of answers going out).
// Waits are bounded by generous socket timeouts, never by a speed.

#include "common/http_front/http_front.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace zelvo::http_front {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A client connection with blocking reads that give up after 20 s, from
// 127.0.0.1 or another loopback address, with the system's receive buffer
// or one of `receive_buffer` bytes.
class Client {
 public:
  explicit Client(std::uint16_t port, const char* from = "127.0.0.1", int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval timeout{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view text) const {
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }

  // The next whole answer (head and Content-Length bytes of body, none after
  // HEAD); "" when the server closed the connection (or nothing came).
  std::string answer(bool head_only = false) {
    for (;;) {
      const std::size_t head_end = buffer_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        const std::size_t at = buffer_.find("Content-Length: ");
        if (at != std::string::npos && at < head_end)
          length = std::stoul(buffer_.substr(at + 16, 20));
        if (head_only) length = 0;
        if (buffer_.size() >= head_end + 4 + length) {
          std::string whole = buffer_.substr(0, head_end + 4 + length);
          buffer_.erase(0, whole.size());
          return whole;
        }
      }
      char chunk[4096];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // The next `count` bytes as they come; fewer when the server closed the
  // connection first.
  std::string take(std::size_t count) {
    std::string taken = buffer_.substr(0, count);
    buffer_.erase(0, taken.size());
    std::vector<char> chunk(64 * 1024);
    while (taken.size() < count) {
      const ssize_t got =
          ::recv(fd_, chunk.data(), std::min(chunk.size(), count - taken.size()), 0);
      if (got <= 0) break;
      taken.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return taken;
  }

  // Ends the sending side; answers can still be read.
  void shut_sending() const { ::shutdown(fd_, SHUT_WR); }

  // Whether the server closed or reset the connection (reads until the end).
  bool closed_by_server() {
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got == 0) return true;
      // The time limit passed with the connection open; any other error is
      // a reset (a close with input unread).
      if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

std::string get(std::string_view target, std::string_view extra = {}) {
  return fmt::format("GET {} HTTP/1.1\r\nHost: x\r\n{}\r\n", target, extra);
}

class HttpFrontTest : public ::testing::Test {
 protected:
  void start(HttpFrontSettings settings = {}) {
    front_.emplace(settings, [this](const HttpRequest& request) {
      if (request.target == "/held") {
        held_.count_down();
        released_.wait();
      }
      if (request.target.starts_with("/throw")) {
        throw std::runtime_error("the answer broke\x1b[31m");
      }
      ++answered_;
      return HttpReply{
          .status = request.target == "/missing" ? 404 : 200,
          .content_type = "application/json",
          .body = fmt::format(R"({{"method":"{}","target":"{}","auth":"{}"}})", request.method,
                              request.target, request.authorization.value_or("-")),
          .headers = {{"X-Seen", request.accept.value_or("-")}}};
    });
    front_->bind("127.0.0.1", 0, false);
    serving_ = std::thread([this] { front_->serve(); });
  }
  void TearDown() override {
    if (!front_) return;
    front_->stop();
    serving_.join();
  }
  std::uint16_t port() const { return front_->port(); }

  std::optional<HttpFront> front_;
  std::thread serving_;
  std::atomic<int> answered_{0};
  // "/held" answers once the test lets it go.
  std::latch held_{1};
  std::latch released_{1};
};

TEST_F(HttpFrontTest, KeepAliveHasNoRequestLimitAndPipelinedRequestsComeInOrder) {
  start();
  Client client(port());
  ASSERT_TRUE(client.connected());
  for (int i = 0; i < 12; ++i) {
    client.send(get(fmt::format("/one/{}", i), "Authorization: Bearer k\r\n"));
    const std::string answer = client.answer();
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(answer, HasSubstr(fmt::format(R"("target":"/one/{}","auth":"Bearer k")", i)));
    EXPECT_THAT(answer, ::testing::Not(HasSubstr("Connection: close")));
  }
  // Three requests in one write: three answers, in the order asked.
  client.send(get("/a") + get("/missing", "Accept: x/y\r\n") + "HEAD /c HTTP/1.1\r\n\r\n");
  const std::string a = client.answer();
  const std::string missing = client.answer();
  const std::string head = client.answer(true);
  EXPECT_THAT(a, HasSubstr(R"("target":"/a")"));
  EXPECT_THAT(missing, StartsWith("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_THAT(missing, HasSubstr("X-Seen: x/y\r\n"));
  EXPECT_THAT(head, StartsWith("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"));
  EXPECT_TRUE(head.ends_with("\r\n\r\n"));  // the GET's length, no body
  client.send(get("/last", "Connection: close\r\n"));
  EXPECT_THAT(client.answer(), HasSubstr("Connection: close\r\n"));
  EXPECT_TRUE(client.closed_by_server());
}

// Heads arriving in reads of every size from one byte up, the end split
// across reads at every place: each end is found where a whole search finds
// it, never before it has fully come, and the search starts afresh for the
// next request once a head is taken off.
TEST(HeadEndSearch, FindsTheEndAcrossTheReadsThatSplitIt) {
  const std::string requests = get("/first") + get("/second", "Accept: a/b\r\n");
  for (std::size_t read_size = 1; read_size <= 6; ++read_size) {
    HeadEndSearch search;
    std::string buffer;
    std::vector<std::string> heads;
    for (std::size_t at = 0; at < requests.size(); at += read_size) {
      buffer += requests.substr(at, read_size);
      for (std::size_t end; (end = search.find(buffer)) != std::string::npos;) {
        EXPECT_EQ(end, buffer.find("\r\n\r\n"));
        heads.push_back(buffer.substr(0, end + 4));
        buffer.erase(0, end + 4);
      }
    }
    EXPECT_EQ(heads, (std::vector<std::string>{get("/first"), get("/second", "Accept: a/b\r\n")}))
        << "reads of " << read_size;
  }
}

TEST_F(HttpFrontTest, RefusesWhatItCannotReadAndClosesAfterABody) {
  // A deadline beyond the clients' patience: every refusal comes at once.
  start({.head_deadline = std::chrono::minutes(5), .max_head_bytes = 512});
  const struct {
    std::string request;
    std::string status_line;
  } cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /x HTTP/2.0\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /x HTTP/1.1\r\n folded\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /x HTTP/1.1\r\nAuthorization: a\r\nAuthorization: b\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      // Where a request ends must not be open to two readings: no white
      // space before a colon, a field name is a token, one length.
      {"GET /x HTTP/1.1\r\nContent-Length : 5\r\n\r\nGET /y HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /x HTTP/1.1\r\nContent Length: 5\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /a b HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      // Bare line feeds are refused at once, not left to the head deadline.
      {"GET /x HTTP/1.1\nHost: x\n\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /x HTTP/1.1\r\nHost: x\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /x HTTP/1.1\r\nX: " + std::string(1000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"GET /x HTTP/1.1\r\nX: " + std::string(1000, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 200 OK\r\n"},
      {"GET /x HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
  };
  for (const auto& c : cases) {
    Client client(port());
    client.send(c.request);
    EXPECT_THAT(client.answer(), StartsWith(c.status_line)) << c.request.substr(0, 40);
    EXPECT_TRUE(client.closed_by_server()) << c.request.substr(0, 40);
  }
}

TEST_F(HttpFrontTest, SlowAndIdleClientsHoldNoWorker) {
  // One worker and a deadline far beyond the client's patience: the answer
  // can only come if the slow heads hold nothing.
  start({.worker_threads = 1, .head_deadline = std::chrono::minutes(5)});
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<Client>(port()));
    slow.back()->send("GET /slow HTTP/1.1\r\nX-A: 1\r\n");
  }
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<Client>(port()));
  Client client(port());
  client.send(get("/now"));
  EXPECT_THAT(client.answer(), HasSubstr(R"("target":"/now")"));
}

TEST_F(HttpFrontTest, AHeadThatDoesNotArriveInTimeEndsTheConnection) {
  start({.head_deadline = std::chrono::milliseconds(300)});
  Client silent(port());
  Client slow(port());
  slow.send("GET /slow HTTP/1.1\r\n");
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_TRUE(slow.closed_by_server());
  EXPECT_EQ(answered_.load(), 0);
  // A connection that was answered is idle, not late: it stays.
  Client kept(port());
  kept.send(get("/x"));
  EXPECT_FALSE(kept.answer().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  kept.send(get("/y"));
  EXPECT_THAT(kept.answer(), HasSubstr(R"("target":"/y")"));
}

TEST_F(HttpFrontTest, AtTheCapTheLongestIdleConnectionMakesRoom) {
  for (const auto& settings :
       {HttpFrontSettings{.max_connections = 3}, HttpFrontSettings{.max_per_address = 3}}) {
    TearDown();
    front_.reset();
    start(settings);
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < 3; ++i) {
      open.push_back(std::make_unique<Client>(port()));
      open.back()->send(get(fmt::format("/{}", i)));
      ASSERT_FALSE(open.back()->answer().empty());
    }
    // The first is idle longest once the front has taken every outcome (a
    // worker reports after its answer went out); it is closed for the newcomer.
    ASSERT_TRUE(test::eventually([&] { return front_->answers_in_flight() == 0; }));
    Client newcomer(port());
    newcomer.send(get("/new"));
    EXPECT_THAT(newcomer.answer(), HasSubstr(R"("target":"/new")"));
    EXPECT_TRUE(open[0]->closed_by_server());
    open[1]->send(get("/still"));
    EXPECT_THAT(open[1]->answer(), HasSubstr(R"("target":"/still")"));
  }
}

TEST_F(HttpFrontTest, ItsOwnAnswersComeFromTheRefusalAndAFailureIsReportedOnce) {
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  start({.max_head_bytes = 512,
         .refusal =
             [](int status, std::string_view why) {
               return HttpReply{.status = status,
                                .content_type = "text/plain",
                                .body = fmt::format("{} because {}", status, why)};
             },
         .report =
             [&](std::string_view line) {
               const std::lock_guard lock(lines_mutex);
               lines.emplace_back(line);
             }});
  const struct {
    std::string request;
    std::string body_start;
  } cases[] = {
      {"GET /x HTTP/1.1\r\nBad Name: 1\r\n\r\n", "400 because "},
      {"GET /x HTTP/1.1\r\nX: " + std::string(1000, 'a'), "431 because "},
      {get("/throw?next=secret-token", "Authorization: Bearer secret-key\r\n"), "500 because "},
  };
  for (const auto& c : cases) {
    Client client(port());
    client.send(c.request);
    const std::string answer = client.answer();
    EXPECT_THAT(answer, HasSubstr("Content-Type: text/plain\r\n")) << c.body_start;
    EXPECT_THAT(answer.substr(answer.find("\r\n\r\n") + 4), StartsWith(c.body_start));
  }
  const std::lock_guard lock(lines_mutex);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("GET /throw failed: the answer broke"));
  EXPECT_THAT(lines[0], ::testing::Not(HasSubstr("\x1b")));
  EXPECT_THAT(lines[0], ::testing::Not(HasSubstr("secret")));
}

TEST_F(HttpFrontTest, ARequestFollowedByAHalfCloseIsAnsweredBeforeTheClose) {
  start();
  Client client(port());
  client.send(get("/one") + get("/two"));
  client.shut_sending();
  EXPECT_THAT(client.answer(), HasSubstr(R"("target":"/one")"));
  EXPECT_THAT(client.answer(), HasSubstr(R"("target":"/two")"));
  EXPECT_TRUE(client.closed_by_server());
  // A head that can never end is not waited for.
  Client partial(port());
  partial.send("GET /never HTTP/1.1\r\n");
  partial.shut_sending();
  EXPECT_TRUE(partial.closed_by_server());
  EXPECT_EQ(answered_.load(), 2);
}

TEST_F(HttpFrontTest, AByteSentWhileAnAnswerIsComputedIsHeldToTheHeadDeadline) {
  start({.head_deadline = std::chrono::milliseconds(300)});
  Client client(port());
  client.send(get("/held"));
  held_.wait();
  client.send("G");  // the start of a head that never ends
  released_.count_down();
  EXPECT_THAT(client.answer(), HasSubstr(R"("target":"/held")"));
  EXPECT_TRUE(client.closed_by_server());
}

// Partial heads ("GET / HTTP/1.1", a header line, then nothing) from one
// address, past its cap and past the cap on all connections: the heads
// pending longest make room, never a client that was answered and waits
// between requests, of that address or another.
TEST_F(HttpFrontTest, PartialHeadsMakeRoomBeforeServedClientsOfAnyAddress) {
  for (const auto& settings :
       {HttpFrontSettings{.head_deadline = std::chrono::minutes(5)},
        HttpFrontSettings{.max_connections = 64, .head_deadline = std::chrono::minutes(5)}}) {
    TearDown();
    front_.reset();
    start(settings);
    Client same(port(), "127.0.0.1");
    Client other(port(), "127.0.0.2");
    for (Client* served : {&same, &other}) {
      served->send(get("/first"));
      ASSERT_THAT(served->answer(), HasSubstr(R"("target":"/first")"));
    }
    std::vector<std::unique_ptr<Client>> crowd;
    for (int i = 0; i < 300; ++i) {
      crowd.push_back(std::make_unique<Client>(port(), "127.0.0.1"));
      crowd.back()->send("GET / HTTP/1.1\r\nHost: x\r\n");
    }
    for (Client* served : {&same, &other}) {
      served->send(get("/again"));
      EXPECT_THAT(served->answer(), HasSubstr(R"("target":"/again")")) << settings.max_connections;
    }
    Client newcomer(port(), "127.0.0.3");
    newcomer.send(get("/new"));
    EXPECT_THAT(newcomer.answer(), HasSubstr(R"("target":"/new")"));
    // The oldest heads were closed for the later ones.
    EXPECT_TRUE(crowd.front()->closed_by_server());
  }
}

// A body the handler shares with what it keeps (a cache of answers) goes
// out whole over many partial writes, the head and the body split at every
// turn, also after the handler has let go of it; once out, the front holds
// nothing of it. HEAD gets the head alone, with the body's length.
TEST(HttpFrontSharedBody, GoesOutWholeAfterTheHandlerLetGoOfIt) {
  // More than the kernel's largest send buffer, in a pattern that shows a
  // byte lost or sent twice.
  std::string expected = "abcdefghijklmnopqrstuvw";
  while (expected.size() < (std::size_t{8} << 20)) expected += expected;
  std::mutex mutex;
  std::shared_ptr<const std::string> kept = std::make_shared<const std::string>(expected);
  std::atomic<int> answered{0};
  HttpFront front({}, [&](const HttpRequest&) {
    HttpReply reply{.content_type = "text/plain", .body = [&] {
                      const std::lock_guard lock(mutex);
                      return kept;
                    }()};
    ++answered;
    return reply;
  });
  front.bind("127.0.0.1", 0, false);
  std::thread serving([&] { front.serve(); });
  const std::weak_ptr<const std::string> sent = kept;
  Client client(front.port());
  client.send(get("/page"));
  ASSERT_TRUE(test::eventually([&] { return answered.load() == 1; }));
  {
    const std::lock_guard lock(mutex);
    kept = std::make_shared<const std::string>("later");
  }
  const std::string answer = client.answer();
  EXPECT_THAT(answer, HasSubstr(fmt::format("Content-Length: {}\r\n", expected.size())));
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" + expected)) << answer.size();
  EXPECT_TRUE(test::eventually([&] { return sent.expired(); }));
  client.send("HEAD /page HTTP/1.1\r\n\r\n");
  EXPECT_THAT(client.answer(true), ::testing::EndsWith("Content-Length: 5\r\n\r\n"));
  front.stop();
  serving.join();
}

// A steady clock that moves only when the test moves it, so the front's
// limits see exactly the time the test lets pass.
class HandClock {
 public:
  void advance(std::chrono::steady_clock::duration by) { offset_ += by.count(); }
  std::function<std::chrono::steady_clock::time_point()> function() {
    return [this] { return start_ + std::chrono::steady_clock::duration(offset_.load()); };
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::rep> offset_{0};
};

// A front whose "/a" answers one shared body and "/b" another, each larger
// than what the sockets of both ends hold, timed on a hand clock; its
// clients have small receive buffers.
class HttpFrontLargeAnswers : public ::testing::Test {
 protected:
  static constexpr std::size_t kBody = std::size_t{32} << 20;
  // More than the front's send buffer and a client's receive buffer hold
  // together: a read of this much takes bytes the front wrote after the read
  // began.
  static constexpr std::size_t kStep = std::size_t{6} << 20;

  void start(HttpFrontSettings settings) {
    settings.head_deadline = settings.idle_timeout = std::chrono::hours(1);
    settings.clock = clock_.function();
    front_.emplace(settings, [this](const HttpRequest& request) {
      return HttpReply{.content_type = "text/plain", .body = request.target == "/a" ? a_ : b_};
    });
    front_->bind("127.0.0.1", 0, false);
    serving_ = std::thread([this] { front_->serve(); });
  }
  void TearDown() override {
    front_->stop();
    serving_.join();
  }

  // A client that asked for `target`, once the front writes the answer.
  std::unique_ptr<Client> asking(std::string_view target) {
    auto client = std::make_unique<Client>(front_->port(), "127.0.0.1", 64 * 1024);
    client->send(get(target));
    EXPECT_TRUE(test::eventually([&] { return front_->answers_in_flight() == 0; }));
    return client;
  }

  static std::string whole(const std::shared_ptr<const std::string>& body) {
    return http_answer_head({.content_type = "text/plain", .body = body}, false) + *body;
  }

  static std::shared_ptr<const std::string> pattern(char first) {
    std::string text;
    text.reserve(kBody);
    while (text.size() < kBody) text += static_cast<char>(first + text.size() % 23);
    return std::make_shared<const std::string>(std::move(text));
  }

  HandClock clock_;
  std::shared_ptr<const std::string> a_ = pattern('a');
  std::shared_ptr<const std::string> b_ = pattern('A');
  std::optional<HttpFront> front_;
  std::thread serving_;
};

// A client that takes bytes at every step gets the whole answer, although
// its steps add up to more than three times the stall limit; one that takes
// none is cut once the limit has passed.
TEST_F(HttpFrontLargeAnswers, AStallIsCutAReaderThatKeepsTakingBytesIsNot) {
  start({.write_stall = std::chrono::seconds(10)});
  auto reader = asking("/a");
  auto staller = asking("/a");
  const std::string expected = whole(a_);
  std::string taken;
  for (int step = 0; taken.size() < expected.size(); ++step) {
    clock_.advance(std::chrono::seconds(6));
    const std::size_t before = taken.size();
    taken += reader->take(std::min(kStep, expected.size() - before));
    ASSERT_GT(taken.size(), before) << "cut after " << before << " bytes, at step " << step;
  }
  EXPECT_EQ(taken.size(), expected.size());
  EXPECT_TRUE(taken == expected);
  EXPECT_TRUE(staller->closed_by_server());
}

// The answers going out hold at most `max_writing_bytes` of bodies, each
// counted once: two clients of one body fit where two bodies would not; an
// answer of another body past the bound closes the client that took no byte
// for the longest, and the newcomer gets its whole answer.
TEST_F(HttpFrontLargeAnswers, TheBodiesGoingOutStayWithinTheirBound) {
  start({.max_writing_bytes = kBody + kBody / 2});
  auto first = asking("/a");
  auto second = asking("/a");
  EXPECT_TRUE(first->take(whole(a_).size()) == whole(a_));
  auto third = asking("/b");
  EXPECT_TRUE(third->take(whole(b_).size()) == whole(b_));
  EXPECT_TRUE(second->closed_by_server());
}

}  // namespace
}  // namespace zelvo::http_front

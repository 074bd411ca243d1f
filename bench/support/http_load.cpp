#include "support/http_load.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/smoke_run.hpp"

namespace zelvo::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Returns -1 when either the socket or the connect fails, closing a descriptor already made.
// Callers store that -1 as it is; send_line and open skip it.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server still holds the connection open.
bool still_open(int fd) {
  char byte = 0;
  // A non-blocking peek consumes nothing. EAGAIN means no data and no end of stream, so the
  // connection is still open. A received byte, an end of stream (0) or any other error counts as
  // not open.
  const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void send_line(int fd, std::string_view line) {
  // MSG_NOSIGNAL stops a write to a connection the server already closed from raising SIGPIPE and
  // ending the process.
  if (fd >= 0) ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace

std::chrono::milliseconds load_duration() {
  return sized(std::chrono::milliseconds(3000), std::chrono::milliseconds(500));
}

std::string load_fault(const Load& load) {
  // Example: in the smoke run, 2 unanswered of 40 requests give "", while 40 of 40 give "no
  // request was answered".
  if (load.wrong > 0) return fmt::format("{} wrong answers", load.wrong);
  if (load.unanswered == 0) return "";
  if (!smoke_run()) return fmt::format("{} requests unanswered", load.unanswered);
  if (load.unanswered == load.requests) return "no request was answered";
  return "";
}

std::string load_fault(const Load& first, const Load& second) {
  std::string fault = load_fault(first);
  return fault.empty() ? load_fault(second) : fault;
}

Load run_load(std::uint16_t port, const std::string& target, std::size_t expected_size_min,
              std::string_view key) {
  std::vector<Load> per_client(kConnections);
  std::vector<std::thread> clients;
  // All clients share one deadline. A request started just before it still finishes, so a load can
  // last slightly longer than load_duration.
  const auto end = Clock::now() + load_duration();
  for (int c = 0; c < kConnections; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      Load& load = per_client[c];
      std::uint64_t connects = 0;
      // The socket-options callback runs once for each socket the client opens, so it counts
      // connections. With keep-alive, any connection after the first means the server closed the
      // previous one.
      client.set_socket_options([&connects](int) { ++connects; });
      const httplib::Headers headers{{"Authorization", "Bearer " + std::string(key)}};
      while (Clock::now() < end) {
        const auto start = Clock::now();
        auto res = client.Get(target, headers);
        // The latency is kept for failed requests too, so percentiles include timeouts.
        load.latencies_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++load.requests;
        if (!res) {
          ++load.unanswered;
        } else if (res->status != 200 || res->body.size() < expected_size_min) {
          ++load.wrong;
        }
      }
      // The guard keeps a client that never connected (connects 0) from wrapping around to a huge
      // count.
      load.reconnects = connects > 1 ? connects - 1 : 0;
    });
  }
  for (auto& client : clients) client.join();
  Load total;
  for (auto& load : per_client) {
    total.requests += load.requests;
    total.wrong += load.wrong;
    total.unanswered += load.unanswered;
    total.reconnects += load.reconnects;
    total.latencies_ms.insert(total.latencies_ms.end(), load.latencies_ms.begin(),
                              load.latencies_ms.end());
  }
  return total;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  // The rank is rounded down. For 200 values and p 0.99, at = floor(0.99 × 199) = 197. nth_element
  // places that rank without a full sort, and it works on the copy.
  const auto at = static_cast<std::size_t>(p * double(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + at, values.end());
  return values[at];
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void alone_and_beside_bystanders(benchmark::internal::Benchmark* benchmark) {
  // The benchmark reads argument 0 or 1 as bystanders off or on. One iteration is enough because
  // run_load already runs for a fixed time.
  benchmark->Arg(0)
      ->Arg(1)
      ->ArgNames({"idle_and_slow"})
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

Bystanders::Bystanders(std::uint16_t port, int idle, int slow) {
  for (int i = 0; i < idle; ++i) idle_.push_back(connect_to(port));
  for (int i = 0; i < slow; ++i) {
    slow_.push_back(connect_to(port));
    // Only the request line is sent and no blank line follows, so the head never ends.
    send_line(slow_.back(), "GET /taxii2/ HTTP/1.1\r\n");
  }
  // The thread sleeps 30 steps of 100 ms (3 s) and checks stop_ at each step, so a destructor
  // waits about 100 ms at most. It then adds one header line to every slow connection.
  dripping_ = std::thread([this] {
    while (!stop_.load()) {
      for (int s = 0; s < 30 && !stop_.load(); ++s) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      for (const int fd : slow_) send_line(fd, "X-Slow: 1\r\n");
    }
  });
}

Bystanders::~Bystanders() {
  // stop_ is set before the join, and the descriptors are closed only after it, because the drip
  // thread still writes to slow_ until it ends.
  stop_.store(true);
  dripping_.join();
  for (const int fd : idle_) ::close(fd);
  for (const int fd : slow_) ::close(fd);
}

ConnectionCrowd::ConnectionCrowd(std::uint16_t port, int attempts) {
  fds_.reserve(static_cast<std::size_t>(attempts));
  // Only this thread touches fds_ until the destructor joins it; other threads read only made_.
  // Reserving up front keeps the pushes from reallocating.
  connecting_ = std::thread([this, port, attempts] {
    for (int i = 0; i < attempts && !stop_.load(); ++i) {
      fds_.push_back(connect_to(port));
      send_line(fds_.back(), "GET /taxii2/ HTTP/1.1\r\nHost: x\r\n");
      made_.fetch_add(1);
    }
  });
}

ConnectionCrowd::~ConnectionCrowd() {
  // stop_ ends the attempts early when the crowd is destroyed before all of them were made.
  stop_.store(true);
  connecting_.join();
  for (const int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

int Bystanders::open() const {
  int count = 0;
  // Failed connects (-1) count as closed.
  for (const int fd : idle_) count += fd >= 0 && still_open(fd);
  for (const int fd : slow_) count += fd >= 0 && still_open(fd);
  return count;
}

}  // namespace zelvo::bench

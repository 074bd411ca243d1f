// The TAXII server under load from 16 concurrent keep-alive connections on the
// same machine: objects pages of 100 over 10,000 enriched indicators, and
// discovery. Each run reports requests per second and the 99th-percentile
// latency, and fails when an answer is wrong or a target is missed
// (objects: 5,000 requests/s with p99 under 20 ms; discovery: 20,000/s).
// The objects run goes once alone and once beside 1,000 idle connections and
// 40 slow ones that send a header line every 3 s and never end their head;
// it fails too when any of those was closed during the run (none is due yet).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "publish/taxii_server/taxii_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIndicators = 10000;
constexpr int kConnections = 16;
constexpr auto kDuration = std::chrono::seconds(3);
constexpr std::string_view kKey = "bench-key";

std::filesystem::path seeded_database() {
  const auto path = std::filesystem::temp_directory_path() / "zelvo_taxii_bench.db";
  std::filesystem::remove(path);
  zelvo::db::Connection conn = zelvo::db::Connection::open(path);
  zelvo::db::ensure_schema(conn);
  conn.exec("BEGIN");
  conn.exec(
      "INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't')");
  auto ioc = conn.prepare(
      "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (1, 'ip', ?1, "
      "'2024-05-01T10:00:00+00:00')");
  auto enrichment =
      conn.prepare("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?1, 'ip', 7)");
  for (int i = 0; i < kIndicators; ++i) {
    const std::string value = fmt::format("10.{}.{}.{}", i / 65536, (i / 256) % 256, i % 256);
    ioc.bind(1, value).run();
    ioc.reset();
    enrichment.bind(1, value).run();
    enrichment.reset();
  }
  conn.exec("COMMIT");
  return path;
}

struct Load {
  std::uint64_t requests = 0;
  std::uint64_t failures = 0;
  std::vector<double> latencies_ms;
};

// `connections` clients ask `target` as fast as they can for kDuration.
Load run_load(std::uint16_t port, const std::string& target, std::size_t expected_size_min) {
  std::vector<Load> per_client(kConnections);
  std::vector<std::thread> clients;
  const auto end = Clock::now() + kDuration;
  for (int c = 0; c < kConnections; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      const httplib::Headers headers{{"Authorization", "Bearer " + std::string(kKey)}};
      Load& load = per_client[c];
      while (Clock::now() < end) {
        const auto start = Clock::now();
        auto res = client.Get(target, headers);
        load.latencies_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++load.requests;
        if (!res || res->status != 200 || res->body.size() < expected_size_min) ++load.failures;
      }
    });
  }
  for (auto& client : clients) client.join();
  Load total;
  for (auto& load : per_client) {
    total.requests += load.requests;
    total.failures += load.failures;
    total.latencies_ms.insert(total.latencies_ms.end(), load.latencies_ms.begin(),
                              load.latencies_ms.end());
  }
  return total;
}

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
  const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Idle connections (connected, silent) and slow ones (a head that gets one
// more header line every 3 s and never ends), held while they live.
class Bystanders {
 public:
  Bystanders(std::uint16_t port, int idle, int slow) {
    for (int i = 0; i < idle; ++i) idle_.push_back(connect_to(port));
    for (int i = 0; i < slow; ++i) {
      slow_.push_back(connect_to(port));
      send_line(slow_.back(), "GET /taxii2/ HTTP/1.1\r\n");
    }
    dripping_ = std::thread([this] {
      while (!stop_.load()) {
        for (int s = 0; s < 30 && !stop_.load(); ++s) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const int fd : slow_) send_line(fd, "X-Slow: 1\r\n");
      }
    });
  }
  ~Bystanders() {
    stop_.store(true);
    dripping_.join();
    for (const int fd : idle_) ::close(fd);
    for (const int fd : slow_) ::close(fd);
  }
  // How many are still open (the failed connects count as closed).
  int open() const {
    int count = 0;
    for (const int fd : idle_) count += fd >= 0 && still_open(fd);
    for (const int fd : slow_) count += fd >= 0 && still_open(fd);
    return count;
  }

 private:
  static void send_line(int fd, std::string_view line) {
    if (fd >= 0) ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  }
  std::vector<int> idle_;
  std::vector<int> slow_;
  std::atomic<bool> stop_{false};
  std::thread dripping_;
};

// Room for the bystanders' descriptors: the soft limit raised to the hard one.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * double(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + at, values.end());
  return values[at];
}

void serve_load(benchmark::State& state, const std::string& target, std::size_t size_min,
                double min_rps, double max_p99_ms, int idle = 0, int slow = 0) {
  raise_descriptor_limit();
  const auto db = seeded_database();
  // Every bystander comes from 127.0.0.1: the cap per address lets them all in.
  zelvo::publish::TaxiiServer server({.db_path = db.string(),
                                      .api_key = std::string(kKey),
                                      .base_url = "http://127.0.0.1:0",
                                      .max_per_address = 4096});
  server.bind(zelvo::publish::parse_socket_address("127.0.0.1:0"));
  std::thread serving([&] { server.serve(); });
  Load load;
  int bystanders_open = 0;
  {
    const Bystanders bystanders(server.port(), idle, slow);
    for (auto _ : state) load = run_load(server.port(), target, size_min);
    bystanders_open = bystanders.open();
  }
  server.stop();
  serving.join();
  std::filesystem::remove(db);

  const double seconds = std::chrono::duration<double>(kDuration).count();
  const double rps = double(load.requests) / seconds;
  const double p99 = percentile(load.latencies_ms, 0.99);
  state.counters["requests_per_s"] = rps;
  state.counters["p50_ms"] = percentile(load.latencies_ms, 0.50);
  state.counters["p99_ms"] = p99;
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.counters["bystanders_open"] = bystanders_open;
  if (bystanders_open != idle + slow) {
    state.SkipWithError(fmt::format("{} of {} idle and slow connections were closed",
                                    idle + slow - bystanders_open, idle + slow)
                            .c_str());
  } else if (load.failures > 0) {
    state.SkipWithError(fmt::format("{} wrong answers", load.failures).c_str());
  } else if (rps < min_rps || p99 > max_p99_ms) {
    state.SkipWithError(
        fmt::format("missed the target: {:.0f} requests/s, p99 {:.2f} ms", rps, p99).c_str());
  }
}

void ObjectsPagesOf100(benchmark::State& state) {
  // 100 indicators of about 330 bytes each.
  const bool bystanders = state.range(0) != 0;
  serve_load(state, "/taxii2/api/collections/zelvo-public-iocs/objects?limit=100", 30000, 5000,
             20.0, bystanders ? 1000 : 0, bystanders ? 40 : 0);
}

void Discovery(benchmark::State& state) { serve_load(state, "/taxii2/", 100, 20000, 1e9); }

BENCHMARK(ObjectsPagesOf100)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"idle_and_slow"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Discovery)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

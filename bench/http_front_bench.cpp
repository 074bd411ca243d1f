// The HTTP front of taxii-serve against libmicrohttpd in its epoll mode with
// a thread pool, under the same load: 16 keep-alive clients asking for a body
// of the size of an objects page of 100, once alone and once beside 1,000
// idle and 40 slow connections. Both fronts answer from the same handler, so
// the figures compare the fronts alone. Reports requests per second, p50 and
// p99 latency, and how many bystanders each front still holds at the end.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <string>
#include <thread>

#include "common/http_front/http_front.hpp"
#include "support/http_load.hpp"

namespace {

using namespace zelvo::bench;
using zelvo::http_front::HttpFront;
using zelvo::http_front::HttpReply;
using zelvo::http_front::HttpRequest;

constexpr std::size_t kBodyBytes = 34'000;
constexpr std::size_t kWorkers = 8;

const std::string& page_body() {
  static const std::string body = "{\"objects\":[" + std::string(kBodyBytes - 30, 'x') + "]}";
  return body;
}

void report(benchmark::State& state, const Load& load, int bystanders_open, int bystanders) {
  const double seconds = std::chrono::duration<double>(load_duration()).count();
  state.counters["requests_per_s"] = double(load.requests) / seconds;
  state.counters["p50_ms"] = percentile(load.latencies_ms, 0.50);
  state.counters["p99_ms"] = percentile(load.latencies_ms, 0.99);
  state.counters["bystanders_open"] = bystanders_open;
  if (const std::string fault = load_fault(load); !fault.empty()) {
    state.SkipWithError(fault.c_str());
  } else if (bystanders_open != bystanders) {
    state.SkipWithError(fmt::format("{} bystanders closed", bystanders - bystanders_open).c_str());
  }
}

// Runs the load against `port` with or without bystanders.
template <class Stop>
void measure(benchmark::State& state, std::uint16_t port, Stop stop) {
  const int idle = state.range(0) != 0 ? 1000 : 0;
  const int slow = state.range(0) != 0 ? 40 : 0;
  Load load;
  int open = 0;
  {
    const Bystanders bystanders(port, idle, slow);
    for (auto _ : state) load = run_load(port, "/taxii2/", kBodyBytes - 100, "k");
    open = bystanders.open();
  }
  stop();
  report(state, load, open, idle + slow);
}

void OwnEpollFront(benchmark::State& state) {
  raise_descriptor_limit();
  HttpFront front({.worker_threads = kWorkers, .max_per_address = 4096}, [](const HttpRequest&) {
    return HttpReply{.content_type = "application/taxii+json;version=2.1", .body = page_body()};
  });
  front.bind("127.0.0.1", 0, false);
  std::thread serving([&] { front.serve(); });
  measure(state, front.port(), [&] {
    front.stop();
    serving.join();
  });
}

MHD_Result answer_page(void*, MHD_Connection* connection, const char*, const char*, const char*,
                       const char*, std::size_t*, void**) {
  const std::string& body = page_body();
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, "Content-Type", "application/taxii+json;version=2.1");
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

void Libmicrohttpd(benchmark::State& state) {
  raise_descriptor_limit();
  // Its closest settings: epoll, a pool of threads, a connection cap, and
  // an inactivity timeout of 10 s (it has no deadline for the whole head).
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO, 0, nullptr, nullptr, &answer_page, nullptr,
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(kWorkers), MHD_OPTION_CONNECTION_LIMIT,
      4096u, MHD_OPTION_PER_IP_CONNECTION_LIMIT, 4096u, MHD_OPTION_CONNECTION_TIMEOUT, 10u,
      MHD_OPTION_SOCK_ADDR, &loopback, MHD_OPTION_END);
  if (daemon == nullptr) {
    state.SkipWithError("libmicrohttpd did not start");
    return;
  }
  const std::uint16_t port = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
  measure(state, port, [&] { MHD_stop_daemon(daemon); });
}

BENCHMARK(OwnEpollFront)->Apply(alone_and_beside_bystanders);
BENCHMARK(Libmicrohttpd)->Apply(alone_and_beside_bystanders);

}  // namespace

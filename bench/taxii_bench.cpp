// The TAXII server under load from 16 concurrent keep-alive connections on the
// same machine: objects pages of 100 over 10,000 enriched indicators, and
// discovery. Each run reports requests per second and the 99th-percentile
// latency, and fails when an answer is wrong or a target is missed
// (objects: 5,000 requests/s with p99 under 20 ms; discovery: 20,000/s).
// The objects run goes once alone and once beside 1,000 idle connections and
// 40 slow ones that send a header line every 3 s and never end their head;
// it fails too when any of those was closed during the run (none is due yet).
//
// The crowd runs keep the server's own caps (256 connections per address)
// and measure the objects load first alone, then beside a crowd on the
// clients' own address: 1,000 idle and 40 slow bystanders arriving while the
// load runs (target: 80% of the rate alone), or 5,000 connection attempts
// that each leave a partial head, with the address already at its cap
// (target: 50%). They report both rates and their ratio, and fail when a
// served client's connection was closed (it had to connect again). Beside
// the served load, the curated pages of every indicator are read anew,
// without the server's kept answers. The smoke run checks the
// answers and the connections but no rate or latency target.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "publish/exports/stix_identities.hpp"
#include "publish/taxii_server/taxii_objects.hpp"
#include "publish/taxii_server/taxii_server.hpp"
#include "support/http_load.hpp"
#include "support/smoke_run.hpp"

namespace {

using namespace zelvo::bench;

constexpr int kIndicators = 10000;
constexpr std::string_view kKey = "bench-key";

std::filesystem::path seeded_database(int indicators = kIndicators) {
  // In a folder of its own, so that runs side by side keep their own file.
  std::string folder =
      (std::filesystem::temp_directory_path() / "zelvo-taxii-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no temporary folder");
  const auto path = std::filesystem::path(folder) / "ti.db";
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
  for (int i = 0; i < indicators; ++i) {
    const std::string value = fmt::format("10.{}.{}.{}", i / 65536, (i / 256) % 256, i % 256);
    ioc.bind(1, value).run();
    ioc.reset();
    enrichment.bind(1, value).run();
    enrichment.reset();
  }
  conn.exec("COMMIT");
  return path;
}

void serve_load(benchmark::State& state, const std::string& target, std::size_t size_min,
                double min_rps, double max_p99_ms, int idle = 0, int slow = 0) {
  raise_descriptor_limit();
  const auto db = seeded_database();
  Load load;
  int bystanders_open = 0;
  {
    // Every bystander comes from 127.0.0.1: the cap per address lets them all in.
    zelvo::publish::TaxiiServer server({.db_path = db.string(),
                                        .api_key = std::string(kKey),
                                        .base_url = "http://127.0.0.1:0",
                                        .max_per_address = 4096});
    server.bind(zelvo::publish::parse_socket_address("127.0.0.1:0"));
    std::thread serving([&] { server.serve(); });
    {
      const Bystanders bystanders(server.port(), idle, slow);
      for (auto _ : state) load = run_load(server.port(), target, size_min, kKey);
      bystanders_open = bystanders.open();
    }
    server.stop();
    serving.join();
  }  // the server's workers are gone before its database is
  std::filesystem::remove_all(db.parent_path());

  const double seconds = std::chrono::duration<double>(load_duration()).count();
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
  } else if (const std::string fault = load_fault(load); !fault.empty()) {
    state.SkipWithError(fault.c_str());
  } else if (!smoke_run() && (rps < min_rps || p99 > max_p99_ms)) {
    state.SkipWithError(
        fmt::format("missed the target: {:.0f} requests/s, p99 {:.2f} ms", rps, p99).c_str());
  }
}

constexpr std::string_view kObjectsPage =
    "/taxii2/api/collections/zelvo-public-iocs/objects?limit=100";
constexpr std::size_t kObjectsPageBytes = 30000;

// The objects load alone, then beside `crowd` (started just before the
// second load and ended after it); fails below `min_ratio` of the rate
// alone or when a served client was closed.
template <class Crowd>
void alone_then_beside(benchmark::State& state, double min_ratio, Crowd crowd) {
  raise_descriptor_limit();
  const auto db = seeded_database();
  const std::string target(kObjectsPage);
  Load alone;
  Load beside;
  {
    zelvo::publish::TaxiiServer server(
        {.db_path = db.string(), .api_key = std::string(kKey), .base_url = "http://127.0.0.1:0"});
    server.bind(zelvo::publish::parse_socket_address("127.0.0.1:0"));
    std::thread serving([&] { server.serve(); });
    for (auto _ : state) {
      alone = run_load(server.port(), target, kObjectsPageBytes, kKey);
      const auto held = crowd(server.port());
      beside = run_load(server.port(), target, kObjectsPageBytes, kKey);
    }
    server.stop();
    serving.join();
  }  // the server's workers are gone before its database is
  std::filesystem::remove_all(db.parent_path());

  const double seconds = std::chrono::duration<double>(load_duration()).count();
  const double alone_rps = double(alone.requests) / seconds;
  const double beside_rps = double(beside.requests) / seconds;
  state.counters["alone_per_s"] = alone_rps;
  state.counters["beside_per_s"] = beside_rps;
  state.counters["ratio"] = alone_rps > 0 ? beside_rps / alone_rps : 0;
  state.counters["p99_ms"] = percentile(beside.latencies_ms, 0.99);
  state.counters["served_closed"] = double(beside.reconnects);
  state.counters["alone_closed"] = double(alone.reconnects);
  const std::string figures =
      fmt::format("{:.0f} requests/s alone, {:.0f} beside the crowd", alone_rps, beside_rps);
  // Which connection a crowd pushes out depends on how fast the server runs
  // beside it, so only a timed run (not the smoke run of a sanitizer build on
  // a busy machine) holds the served clients to it; the front's own tests
  // check the order of closing without timing.
  if (!smoke_run() && beside.reconnects > 0) {
    state.SkipWithError(fmt::format("{} served connections were closed ({} in the run alone); {}",
                                    beside.reconnects, alone.reconnects, figures)
                            .c_str());
  } else if (const std::string fault = load_fault(alone, beside); !fault.empty()) {
    state.SkipWithError(fmt::format("{}; {}", fault, figures).c_str());
  } else if (!smoke_run() && beside_rps < min_ratio * alone_rps) {
    state.SkipWithError(fmt::format("missed the target: {}", figures).c_str());
  }
}

// Bystanders opened on a thread of their own while the load runs.
struct ArrivingBystanders {
  std::optional<Bystanders> bystanders;
  std::thread opening;
  ArrivingBystanders(std::uint16_t port, int idle, int slow)
      : opening([this, port, idle, slow] { bystanders.emplace(port, idle, slow); }) {}
  ~ArrivingBystanders() { opening.join(); }
};

void CrowdOnTheClientsAddress(benchmark::State& state) {
  alone_then_beside(state, 0.8, [](std::uint16_t port) {
    return std::make_unique<ArrivingBystanders>(port, 1000, 40);
  });
}

void ConnectionAttemptsAboveTheCap(benchmark::State& state) {
  alone_then_beside(state, 0.5, [](std::uint16_t port) {
    // The address at its cap of 256 first, then 5,000 more.
    auto full = std::make_unique<Bystanders>(port, 256, 0);
    auto crowd = std::make_unique<ConnectionCrowd>(port, 5000);
    return std::make_pair(std::move(full), std::move(crowd));
  });
}

void ObjectsPagesOf100(benchmark::State& state) {
  // 100 indicators of about 330 bytes each.
  const bool bystanders = state.range(0) != 0;
  serve_load(state, "/taxii2/api/collections/zelvo-public-iocs/objects?limit=100", 30000, 5000,
             20.0, bystanders ? 1000 : 0, bystanders ? 40 : 0);
}

void Discovery(benchmark::State& state) { serve_load(state, "/taxii2/", 100, 20000, 1e9); }

// Curated pages no one asked for before: the 10,000 indicators read in pages
// of 1,000 straight from the objects pages, without the server's kept
// answers; every object is written afresh. With groups_kept:0 each pass has
// a cache of its own, which reads the spelling groups again; with
// groups_kept:1 the passes share one cache, whose groups serve again.
// Reports objects per second; fails when a pass serves another count.
void CuratedPagesReadAnew(benchmark::State& state) {
  const bool groups_kept = state.range(0) != 0;
  const auto db = seeded_database();
  {
    zelvo::db::Connection conn = zelvo::db::Connection::open(db);
    zelvo::publish::record_stix_identities(conn);
  }
  zelvo::db::CachedConnection conn(zelvo::db::Connection::open(db));
  std::ostringstream log;
  const zelvo::SkipReporter skips(log, "[taxii] ");
  constexpr std::uint32_t kPage = 1000;
  std::size_t served = 0;
  std::int64_t passes = 0;
  std::optional<zelvo::publish::CuratedCache> cache;
  const auto pass = [&] {
    for (std::int64_t after = 0; after < kIndicators; after += kPage) {
      const std::string body = zelvo::publish::objects_envelope(
          conn,
          {.collection = zelvo::publish::kCuratedCollectionId, .limit = kPage, .after_row = after},
          skips, &*cache);
      for (auto at = body.find("\"type\":\"indicator\""); at != std::string::npos;
           at = body.find("\"type\":\"indicator\"", at + 1)) {
        ++served;
      }
    }
  };
  for (auto _ : state) {
    if (!groups_kept || !cache) cache.emplace();
    pass();
    ++passes;
  }
  std::filesystem::remove_all(db.parent_path());
  state.counters["objects_per_s"] = benchmark::Counter(double(served), benchmark::Counter::kIsRate);
  if (served != std::size_t(passes) * kIndicators) {
    state.SkipWithError(fmt::format("{} objects served in {} passes", served, passes).c_str());
  }
}
// The first curated pages after 100,000 values were stored and none of
// their identities recorded: one client asks for the first page while a
// second asks for a page in the middle. Both are answered without waiting
// for the recording, which the server does in the background. Reports the
// milliseconds of each answer; fails past one second (not in the smoke run)
// or when a page is not whole.
void FirstPagesAfterManyUnrecordedValues(benchmark::State& state) {
  // The smoke run checks the answers on a tenth of the values.
  const int values = smoke_run() ? 10000 : 100000;
  const auto db = seeded_database(values);
  double first_ms = 0;
  double second_ms = 0;
  bool whole = true;
  for (auto _ : state) {
    zelvo::publish::TaxiiServer server({.db_path = db.string(), .base_url = "http://127.0.0.1:0"});
    server.bind(zelvo::publish::parse_socket_address("127.0.0.1:0"));
    std::thread serving([&] { server.serve(); });
    const auto timed_page = [&](std::int64_t after, double& ms) {
      const auto started = std::chrono::steady_clock::now();
      httplib::Client client("127.0.0.1", server.port());
      const auto res = client.Get(fmt::format("{}&next={}", kObjectsPage, after));
      const std::string body = res ? res->body : "";
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
               .count();
      if (body.size() < kObjectsPageBytes) whole = false;
    };
    std::thread second([&] { timed_page(values / 2, second_ms); });
    timed_page(0, first_ms);
    second.join();
    server.stop();
    serving.join();
  }
  std::filesystem::remove_all(db.parent_path());
  state.counters["first_page_ms"] = first_ms;
  state.counters["other_page_ms"] = second_ms;
  if (!whole) {
    state.SkipWithError("a page was not whole");
  } else if (!smoke_run() && std::max(first_ms, second_ms) > 1000) {
    state.SkipWithError(
        fmt::format("missed the target: {:.0f} ms and {:.0f} ms", first_ms, second_ms).c_str());
  }
}
BENCHMARK(FirstPagesAfterManyUnrecordedValues)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(CuratedPagesReadAnew)
    ->ArgName("groups_kept")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(ObjectsPagesOf100)->Apply(alone_and_beside_bystanders);
BENCHMARK(CrowdOnTheClientsAddress)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ConnectionAttemptsAboveTheCap)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Discovery)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Walkers following "next" over fresh pages: `walkers` clients each walk the
// curated collection of `values` enriched indicators with pages of about
// `page` objects (each walk asks a slightly different size, so no page was
// asked for before), starting again at the end. Reports pages and objects
// per second over a fixed time, and the process's resident memory after the
// walks (the server still up).
namespace walk {

std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

void Walkers(benchmark::State& state) {
  // The smoke run walks a tenth of the values at most, for a second.
  const int values = static_cast<int>(smoke_run() ? std::min<std::int64_t>(state.range(0), 10000)
                                                  : state.range(0));
  const int page = static_cast<int>(state.range(1));
  const int walkers = static_cast<int>(state.range(2));
  const auto seconds = std::chrono::seconds(smoke_run() ? 1 : state.range(3));
  const auto db = seeded_database(values);
  std::atomic<std::uint64_t> pages{0};
  std::atomic<std::uint64_t> objects{0};
  std::atomic<std::uint64_t> wrong{0};
  std::size_t resident = 0;
  {
    zelvo::publish::TaxiiServer server({.db_path = db.string(), .base_url = "http://127.0.0.1:0"});
    server.bind(zelvo::publish::parse_socket_address("127.0.0.1:0"));
    std::thread serving([&] { server.serve(); });
    for (auto _ : state) {
      const auto until = std::chrono::steady_clock::now() + seconds;
      std::vector<std::thread> threads;
      for (int w = 0; w < walkers; ++w) {
        threads.emplace_back([&, w] {
          httplib::Client client("127.0.0.1", server.port());
          client.set_read_timeout(60, 0);
          int walk = 0;
          std::string next;
          while (std::chrono::steady_clock::now() < until) {
            const int limit = page + (w * 7 + walk * 13) % 97;
            std::string target =
                fmt::format("/taxii2/api/collections/zelvo-public-iocs/objects?limit={}", limit);
            if (!next.empty()) target += "&next=" + next;
            const auto res = client.Get(target);
            if (!res || res->status != 200) {
              ++wrong;
              continue;
            }
            ++pages;
            const std::string& body = res->body;
            for (auto at = body.find("\"type\":\"indicator\""); at != std::string::npos;
                 at = body.find("\"type\":\"indicator\"", at + 1)) {
              ++objects;
            }
            const auto at = body.find("\"next\":\"");
            if (at == std::string::npos) {
              next.clear();
              ++walk;
            } else {
              next = body.substr(at + 8, body.find('"', at + 8) - at - 8);
            }
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
    }
    resident = resident_kib();
    server.stop();
    serving.join();
  }
  std::filesystem::remove_all(db.parent_path());
  const double elapsed = double(seconds.count()) * double(state.iterations());
  state.counters["pages_per_s"] = double(pages) / elapsed;
  state.counters["objects_per_s"] = double(objects) / elapsed;
  state.counters["resident_mib_after"] = double(resident) / 1024.0;
  if (wrong > 0) state.SkipWithError(fmt::format("{} requests failed", wrong.load()).c_str());
}
// values, page, walkers, seconds
BENCHMARK(Walkers)
    ->ArgNames({"values", "page", "walkers", "s"})
    ->Args({10000, 100, 16, 5})
    ->Args({10000, 1000, 16, 5})
    ->Args({100000, 1000, 24, 8})
    ->Args({100000, 5000, 24, 8})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace walk

// The TAXII server under load from 16 concurrent keep-alive connections on the
// same machine: objects pages of 100 over 10,000 enriched indicators, and
// discovery. Each run reports requests per second and the 99th-percentile
// latency, and fails when an answer is wrong or a target is missed
// (objects: 5,000 requests/s with p99 under 20 ms; discovery: 20,000/s).
// The objects run goes once alone and once beside 1,000 idle connections and
// 40 slow ones that send a header line every 3 s and never end their head;
// it fails too when any of those was closed during the run (none is due yet).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "publish/taxii_server/taxii_server.hpp"
#include "support/http_load.hpp"

namespace {

using namespace zelvo::bench;

constexpr int kIndicators = 10000;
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
    for (auto _ : state) load = run_load(server.port(), target, size_min, kKey);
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

BENCHMARK(ObjectsPagesOf100)->Apply(alone_and_beside_bystanders);
BENCHMARK(Discovery)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

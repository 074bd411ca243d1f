// Walkers over fresh curated pages of the TAXII server, in a program of its
// own that needs nothing but the server's settings, so the same driver runs
// against earlier builds side by side.
//
// Walkers: `walkers` clients each walk the curated collection with pages of
// about `page` objects (each walk asks a slightly different size, so no page
// was asked for before) following "next", starting again at the end: first
// for `s` seconds right after the server starts, while it records the
// identities of the values in the background, then again for `s` seconds
// once the recording is done. The values are ordinary (IPv4 addresses) or
// spelling-heavy (40% IPv6 addresses in capitals, 40% MD5 digests in
// capitals, 20% CVE ids in lower case: every one a spelling that differs
// from the value it shows). Reports pages and objects per second in both
// phases and the process's resident memory after the walks (the server
// still up).
//
// FirstPageAfterSpellingHeavyValues: the first page of 100 after 100,000
// spelling-heavy values arrived, none recorded; reports its milliseconds and
// the resident memory after it (target: 1 s, on a quiet machine).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#if __has_include("publish/taxii_server/taxii_server.hpp")
#include "publish/taxii_server/taxii_server.hpp"
#else
#include "publish/taxii_server.hpp"
#endif

namespace {

bool smoke_run() {
  const char* smoke = std::getenv("ZELVO_BENCH_SMOKE");
  return smoke != nullptr && std::string(smoke) == "1";
}

enum Values : std::int64_t { kOrdinary = 0, kSpellingHeavy = 1 };

struct Indicator {
  std::string type;
  std::string value;
};

Indicator indicator(Values values, int i) {
  if (values == kOrdinary) {
    return {"ip", fmt::format("10.{}.{}.{}", i / 65536, (i / 256) % 256, i % 256)};
  }
  switch (i % 5) {
    case 0:
    case 1:
      return {"ip", fmt::format("2001:DB8:{:X}:0:0:0:0:{:X}", i / 65536 + 1, i % 65536 + 1)};
    case 2:
    case 3:
      return {"md5", fmt::format("{:016X}{:016X}", std::uint64_t(i) * 0x9E3779B97F4A7C15ULL,
                                 std::uint64_t(i) + 1)};
    default:
      return {"cve", fmt::format("cve-2031-{:06d}", i)};
  }
}

std::filesystem::path seeded_database(int count, Values values) {
  std::string folder =
      (std::filesystem::temp_directory_path() / "zelvo-taxii-walk-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no temporary folder");
  const auto path = std::filesystem::path(folder) / "ti.db";
  zelvo::db::Connection conn = zelvo::db::Connection::open(path);
  zelvo::db::ensure_schema(conn);
  conn.exec("BEGIN");
  conn.exec(
      "INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 's', 'u', 't')");
  auto ioc = conn.prepare(
      "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (1, ?1, ?2, "
      "'2024-05-01T10:00:00+00:00')");
  auto enrichment =
      conn.prepare("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?2, ?1, 7)");
  for (int i = 0; i < count; ++i) {
    const Indicator row = indicator(values, i);
    ioc.bind(1, row.type).bind(2, row.value).run();
    ioc.reset();
    enrichment.bind(1, row.type).bind(2, row.value).run();
    enrichment.reset();
  }
  conn.exec("COMMIT");
  return path;
}

std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

// Whether the server has recorded an identity for every value (true at once
// for a build that records none).
bool recording_done(const std::filesystem::path& db, int count) {
  try {
    zelvo::db::Connection conn = zelvo::db::Connection::open(db);
    auto recorded = conn.prepare("SELECT count(*) FROM stix_identities");
    return recorded.step() && recorded.column_int64(0) >= count;
  } catch (const zelvo::db::Error&) {
    return true;
  }
}

struct WalkFigures {
  std::uint64_t pages = 0;
  std::uint64_t objects = 0;
  std::uint64_t failed = 0;
};

size_t count_objects(const std::string& body) {
  std::size_t objects = 0;
  for (auto at = body.find("\"spec_version\""); at != std::string::npos;
       at = body.find("\"spec_version\"", at + 1)) {
    ++objects;
  }
  return objects;
}

WalkFigures walk(std::uint16_t port, int page, int walkers, std::chrono::seconds seconds) {
  std::atomic<std::uint64_t> pages{0};
  std::atomic<std::uint64_t> objects{0};
  std::atomic<std::uint64_t> failed{0};
  const auto until = std::chrono::steady_clock::now() + seconds;
  std::vector<std::thread> threads;
  for (int w = 0; w < walkers; ++w) {
    threads.emplace_back([&, w] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      int round = 0;
      std::string next;
      while (std::chrono::steady_clock::now() < until) {
        const int limit = page + (w * 7 + round * 13) % 97;
        std::string target =
            fmt::format("/taxii2/api/collections/zelvo-public-iocs/objects?limit={}", limit);
        if (!next.empty()) target += "&next=" + next;
        const auto res = client.Get(target);
        if (!res || res->status != 200) {
          ++failed;
          continue;
        }
        ++pages;
        objects += count_objects(res->body);
        const auto at = res->body.find("\"next\":\"");
        if (at == std::string::npos) {
          next.clear();
          ++round;
        } else {
          next = res->body.substr(at + 8, res->body.find('"', at + 8) - at - 8);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return {pages.load(), objects.load(), failed.load()};
}

void Walkers(benchmark::State& state) {
  const int count =
      static_cast<int>(smoke_run() ? std::min<std::int64_t>(state.range(0), 2000) : state.range(0));
  const int page = static_cast<int>(state.range(1));
  const int walkers = static_cast<int>(state.range(2));
  const auto seconds = std::chrono::seconds(smoke_run() ? 1 : state.range(3));
  const auto values = static_cast<Values>(state.range(4));
  const auto db = seeded_database(count, values);
  WalkFigures during;
  WalkFigures after;
  std::size_t resident = 0;
  {
    zelvo::publish::TaxiiServer server({.db_path = db.string(), .base_url = "http://127.0.0.1:0"});
    server.bind(zelvo::publish::parse_socket_address("127.0.0.1:0"));
    std::thread serving([&] { server.serve(); });
    for (auto _ : state) {
      during = walk(server.port(), page, walkers, seconds);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(300);
      while (!recording_done(db, count) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      after = walk(server.port(), page, walkers, seconds);
    }
    resident = resident_kib();
    server.stop();
    serving.join();
  }
  std::filesystem::remove_all(db.parent_path());
  const double elapsed = double(seconds.count());
  state.counters["pages_per_s_during"] = double(during.pages) / elapsed;
  state.counters["pages_per_s_after"] = double(after.pages) / elapsed;
  state.counters["objects_per_s_during"] = double(during.objects) / elapsed;
  state.counters["objects_per_s_after"] = double(after.objects) / elapsed;
  state.counters["resident_mib_after"] = double(resident) / 1024.0;
  if (during.failed + after.failed > 0) {
    state.SkipWithError(fmt::format("{} requests failed", during.failed + after.failed).c_str());
  }
}
// values, page, walkers, seconds, spelling-heavy
BENCHMARK(Walkers)
    ->ArgNames({"values", "page", "walkers", "s", "spelling_heavy"})
    ->Args({10000, 100, 16, 5, kOrdinary})
    ->Args({10000, 1000, 16, 5, kOrdinary})
    ->Args({100000, 1000, 24, 8, kSpellingHeavy})
    ->Args({100000, 5000, 24, 8, kSpellingHeavy})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void FirstPageAfterSpellingHeavyValues(benchmark::State& state) {
  const int count = smoke_run() ? 2000 : 100000;
  const auto db = seeded_database(count, kSpellingHeavy);
  double first_ms = 0;
  std::size_t objects = 0;
  for (auto _ : state) {
    zelvo::publish::TaxiiServer server({.db_path = db.string(), .base_url = "http://127.0.0.1:0"});
    server.bind(zelvo::publish::parse_socket_address("127.0.0.1:0"));
    std::thread serving([&] { server.serve(); });
    const auto started = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.1", server.port());
    const auto res = client.Get("/taxii2/api/collections/zelvo-public-iocs/objects?limit=100");
    first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                   .count();
    objects = res ? count_objects(res->body) : 0;
    state.counters["resident_mib_after"] = double(resident_kib()) / 1024.0;
    server.stop();
    serving.join();
  }
  std::filesystem::remove_all(db.parent_path());
  state.counters["first_page_ms"] = first_ms;
  if (objects != 100) state.SkipWithError(fmt::format("{} objects served", objects).c_str());
}
BENCHMARK(FirstPageAfterSpellingHeavyValues)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

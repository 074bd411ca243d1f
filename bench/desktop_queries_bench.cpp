// The desktop console's reads over a database of 10,000 stored items (about
// 4 KB of article text each) and 50,000 indicators: the keyword search with
// no match, with many matches and with an indicator value, the recent items,
// the indicator rows and the count. They run on the GUI thread, so each
// should answer within one frame (16.7 ms at 60 frames a second). Every run
// checks what it found, so a fast but wrong change fails.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "common/db/schema.hpp"
#include "common/db/statement_cache.hpp"
#include "desktop/item_queries.hpp"
#include "desktop/startup.hpp"
#include "support/temp_folder.hpp"

namespace {

using zelvo::UtcTime;
using zelvo::db::CachedConnection;
using zelvo::db::Connection;
namespace desktop = zelvo::desktop;

constexpr int kItems = 10000;
constexpr int kIocsPerItem = 5;
constexpr int kSentencesPerItem = 30;

const char* const kWords[] = {
    "the",      "attackers", "used",     "a",         "new",        "loader",   "to",
    "deliver",  "payloads",  "from",     "servers",   "hosted",     "in",       "several",
    "regions",  "and",       "campaign", "targets",   "finance",    "sector",   "analysts",
    "observed", "beaconing", "over",     "encrypted", "traffic",    "while",    "operators",
    "rotated",  "domains",   "every",    "week",      "ransomware", "phishing", "exploit",
    "patch",    "advisory",  "vendor",   "firmware",  "credential", "lateral",  "movement",
};

std::string sentence(std::mt19937& random) {
  std::string out;
  const int words = 10 + int(random() % 15);
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += kWords[random() % std::size(kWords)];
  }
  return out + ". ";
}

// The database, built once for all benchmarks in a temporary folder.
class Corpus {
 public:
  Corpus() {
    auto connection = Connection::open(folder_ / "ti.db");
    zelvo::db::ensure_schema(connection);
    std::mt19937 random(20250314);
    connection.exec("BEGIN");
    auto item = connection.prepare(
        "INSERT INTO items (source, source_url, item_url, title, published_at, first_seen_at, "
        "content) VALUES (?1, 'https://src.example', ?2, ?3, ?4, ?4, ?5)");
    auto ioc = connection.prepare("INSERT INTO iocs (item_id, type, value) VALUES (?1, ?2, ?3)");
    for (int i = 1; i <= kItems; ++i) {
      std::string content;
      for (int s = 0; s < kSentencesPerItem; ++s) content += sentence(random);
      const std::string day = std::to_string(10 + i % 18);
      item.reset();
      item.bind_all("source" + std::to_string(i % 40),
                    "https://news.example/a/" + std::to_string(i), "Article " + std::to_string(i),
                    "2025-02-" + day + "T08:00:00Z", content)
          .run();
      for (int k = 0; k < kIocsPerItem; ++k) {
        ioc.reset();
        ioc.bind_all(i, k % 2 ? "ip" : "domain",
                     "host" + std::to_string(i * kIocsPerItem + k) + ".bad.example")
            .run();
      }
    }
    connection.exec("COMMIT");
  }
  // A connection as the console opens its own.
  CachedConnection open() const { return desktop::open_console_database(folder_ / "ti.db"); }

 private:
  zelvo::testing::TempFolder folder_;
};

const Corpus& corpus() {
  static const Corpus built;
  return built;
}

const UtcTime kNow = *zelvo::parse_rfc3339("2025-03-01T00:00:00Z");

void search(benchmark::State& state, const char* query, std::size_t expected) {
  auto db = corpus().open();
  for (auto _ : state) {
    const auto hits = desktop::search_items(db, query, 250);
    if (hits.size() != expected) {
      state.SkipWithError(("found " + std::to_string(hits.size()) + " items").c_str());
      break;
    }
    benchmark::DoNotOptimize(hits.data());
  }
}

void BM_SearchNoMatch(benchmark::State& state) { search(state, "no-such-word", 0); }
BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond);

void BM_SearchManyMatches(benchmark::State& state) { search(state, "RANSOMWARE", 250); }
BENCHMARK(BM_SearchManyMatches)->Unit(benchmark::kMillisecond);

void BM_SearchOneIndicator(benchmark::State& state) { search(state, "host49997.bad", 1); }
BENCHMARK(BM_SearchOneIndicator)->Unit(benchmark::kMillisecond);

// A query with a LIKE wildcard takes SQLite's LIKE instead.
void BM_SearchWithWildcard(benchmark::State& state) { search(state, "no-such_word", 0); }
BENCHMARK(BM_SearchWithWildcard)->Unit(benchmark::kMillisecond);

void BM_LoadRecentItems(benchmark::State& state) {
  auto db = corpus().open();
  for (auto _ : state) {
    const auto rows = desktop::load_recent_items(db, 250, kNow);
    if (rows.size() != 250) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_LoadRecentItems)->Unit(benchmark::kMillisecond);

void BM_LoadIocRows(benchmark::State& state) {
  auto db = corpus().open();
  for (auto _ : state) {
    const auto rows = desktop::load_ioc_enrichment(db, 1000);
    if (rows.size() != 1000) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_LoadIocRows)->Unit(benchmark::kMillisecond);

void BM_CountItems(benchmark::State& state) {
  auto db = corpus().open();
  for (auto _ : state) {
    if (desktop::count_items(db) != kItems) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_CountItems)->Unit(benchmark::kMillisecond);

}  // namespace

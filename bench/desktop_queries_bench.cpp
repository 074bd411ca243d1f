// The desktop console's reads over a database of 10,000 stored items (about
// 4 KB of article text each) and 50,000 indicators: the keyword search with
// no match, with many matches, with an indicator value and with a LIKE
// wildcard, answered from the console's in-memory index (Search*) and by the
// search query alone (QuerySearch*, what answers while the index is being
// built), the first search after an outside write (by a worker, against the
// same on the GUI thread), the index build itself (off the GUI thread), the recent items, the
// indicator rows and the count. The reads run on the GUI thread, so each
// should answer within one frame (16.7 ms at 60 frames a second). Every run
// checks what it found, and the index's answers are compared with the
// query's before timing, so a fast but wrong change fails. The smoke run
// uses 300 items.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/db/schema.hpp"
#include "common/db/statement_cache.hpp"
#include "desktop/data/item_queries.hpp"
#include "desktop/data/item_search.hpp"
#include "desktop/data/search_index.hpp"
#include "desktop/shell/startup.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/list_refresh.hpp"
#include "support/smoke_run.hpp"
#include "support/temp_folder.hpp"

namespace {

using zelvo::UtcTime;
using zelvo::db::CachedConnection;
using zelvo::db::Connection;
namespace desktop = zelvo::desktop;

const int kItems = zelvo::bench::sized(10000, 300);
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
  CachedConnection open() const { return desktop::open_console_database(path()); }
  std::filesystem::path path() const { return folder_ / "ti.db"; }

 private:
  zelvo::testing::TempFolder folder_;
};

const Corpus& corpus() {
  static const Corpus built;
  return built;
}

const UtcTime kNow = *zelvo::parse_rfc3339("2025-03-01T00:00:00Z");

std::vector<std::int64_t> ids_of(const std::vector<desktop::SearchHit>& hits) {
  std::vector<std::int64_t> ids;
  for (const auto& hit : hits) ids.push_back(hit.id);
  return ids;
}

// The search by the query alone.
void query_search(benchmark::State& state, const std::string& query, std::size_t expected) {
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

// The console's search once its index is built, checked against the query.
void search(benchmark::State& state, const std::string& query, std::size_t expected) {
  auto db = corpus().open();
  desktop::ItemSearch item_search;
  item_search.refresh(db);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!item_search.index_current(db)) {
    if (std::chrono::steady_clock::now() > deadline) {
      state.SkipWithError("the index was not built");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ids_of(item_search.search(db, query, 250)) != ids_of(desktop::search_items(db, query, 250))) {
    state.SkipWithError("the index and the query disagree");
    return;
  }
  for (auto _ : state) {
    const auto hits = item_search.search(db, query, 250);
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

// The value of one indicator of the last item ("host49997.bad" of 10,000).
std::string one_indicator() { return "host" + std::to_string(kItems * kIocsPerItem - 3) + ".bad"; }

// A wildcard for the ten last indicators, of the last two items
// ("host4999_.bad" of 10,000).
std::string last_ten_indicators() {
  return "host" + std::to_string(kItems * kIocsPerItem / 10 - 1) + "_.bad";
}

void BM_SearchOneIndicator(benchmark::State& state) { search(state, one_indicator(), 1); }
BENCHMARK(BM_SearchOneIndicator)->Unit(benchmark::kMillisecond);

// A query with a LIKE wildcard: SQLite's LIKE matcher checks the candidates.
void BM_SearchWithWildcard(benchmark::State& state) { search(state, "no-such_word", 0); }
BENCHMARK(BM_SearchWithWildcard)->Unit(benchmark::kMillisecond);

// Short queries pass the filter in many items that then need checking.
void BM_SearchTwoLetters(benchmark::State& state) { search(state, "qz", 0); }
BENCHMARK(BM_SearchTwoLetters)->Unit(benchmark::kMillisecond);

void BM_SearchWildcardFewMatches(benchmark::State& state) {
  search(state, last_ten_indicators(), 2);
}
BENCHMARK(BM_SearchWildcardFewMatches)->Unit(benchmark::kMillisecond);

// A phrase of common words that no item holds: every item passes the filter
// and is searched through, the slowest kind of query for the index.
void BM_SearchAbsentPhrase(benchmark::State& state) {
  search(state, "vendor patch vendor patch vendor", 0);
}
BENCHMARK(BM_SearchAbsentPhrase)->Unit(benchmark::kMillisecond);

// The same with LIKE wildcards: SQLite's LIKE matcher runs on every item.
void BM_SearchWildcardAbsentPhrase(benchmark::State& state) {
  search(state, "vendor_patch_vendor_patch_vendor", 0);
}
BENCHMARK(BM_SearchWildcardAbsentPhrase)->Unit(benchmark::kMillisecond);

void BM_QuerySearchNoMatch(benchmark::State& state) { query_search(state, "no-such-word", 0); }
BENCHMARK(BM_QuerySearchNoMatch)->Unit(benchmark::kMillisecond);

void BM_QuerySearchOneIndicator(benchmark::State& state) {
  query_search(state, one_indicator(), 1);
}
BENCHMARK(BM_QuerySearchOneIndicator)->Unit(benchmark::kMillisecond);

void BM_QuerySearchWithWildcard(benchmark::State& state) { query_search(state, "no-such_word", 0); }
BENCHMARK(BM_QuerySearchWithWildcard)->Unit(benchmark::kMillisecond);

// The index build, on the worker's own read-only connection.
void BM_BuildSearchIndex(benchmark::State& state) {
  corpus();
  auto connection = Connection::open_read_only(corpus().path());
  for (auto _ : state) {
    const auto index = desktop::SearchIndex::load(connection);
    if (!index || index->item_count() != std::size_t(kItems)) {
      state.SkipWithError("wrong item count");
      break;
    }
    state.counters["MiB"] = static_cast<double>(index->memory_bytes()) / (1 << 20);
    benchmark::DoNotOptimize(index.get());
  }
}
BENCHMARK(BM_BuildSearchIndex)->Unit(benchmark::kMillisecond);

// The first search after another process wrote to the database (the index
// is then stale), as the search box runs it. "GuiThread" answers it with the
// query on the window's thread, as the console once did: the frame lasts as
// long as the query. "Worker" starts it on a worker while the index is
// rebuilt and polls once per frame of 16 ms: the counters give the longest
// time the window's thread spent in a frame (frame_ms, the start or a poll)
// and the time until the hits arrived (result_ms).
void first_search_after_outside_write(benchmark::State& state, bool on_worker) {
  auto app = std::make_unique<desktop::ConsoleApp>(corpus().open(), corpus().path());
  auto writer = Connection::open(corpus().path());
  const desktop::Waker no_wake;
  double frame_ms = 0, result_ms = 0;
  const auto ms = [](auto from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
  };
  for (auto _ : state) {
    state.PauseTiming();
    writer.exec("UPDATE items SET title = title WHERE id = 1");
    app->items.search_query = "RANSOMWARE";
    desktop::FrameContext frame;
    frame.wake = no_wake;
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    double longest = 0;
    if (on_worker) {
      desktop::start_search(*app, frame);
      longest = ms(started);
      while (app->items.search_rx) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const auto poll = std::chrono::steady_clock::now();
        desktop::poll_search(*app);
        longest = std::max(longest, ms(poll));
      }
    } else {
      desktop::run_search(*app);
      longest = ms(started);
    }
    result_ms += ms(started);
    frame_ms = std::max(frame_ms, longest);
    if (app->items.search_hits.size() != app->items.limit) {
      state.SkipWithError(("found " + std::to_string(app->items.search_hits.size())).c_str());
      break;
    }
  }
  state.counters["frame_ms"] = frame_ms;
  state.counters["result_ms"] = result_ms / static_cast<double>(state.iterations());
}

void BM_FirstSearchAfterOutsideWriteGuiThread(benchmark::State& state) {
  first_search_after_outside_write(state, false);
}
BENCHMARK(BM_FirstSearchAfterOutsideWriteGuiThread)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstSearchAfterOutsideWriteWorker(benchmark::State& state) {
  first_search_after_outside_write(state, true);
}
BENCHMARK(BM_FirstSearchAfterOutsideWriteWorker)->Unit(benchmark::kMillisecond)->Iterations(5);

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

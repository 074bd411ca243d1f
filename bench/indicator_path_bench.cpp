// The full indicator path of a feed run: 20 KB articles, each with its
// indicators found and stored with its item, into a table already holding
// 1, 5 or 20 MB of stored articles. Two commit patterns, each over the
// same 64 new articles: one transaction per article (upsert_item, as each
// feed task stored its entries on its own connection) and the run's writer
// (indicators found on the producing thread, items stored on the writer's
// thread with its kept statements, grouped commits). Each run ends with the
// connection's closing checkpoint, as a command does. Reported as articles
// per second; each run checks that every article landed with its
// indicators.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/group_writer.hpp"
#include "common/platform/posix_file.hpp"
#include "common/time/time_text.hpp"
#include "ingest/store/item_store.hpp"
#include "ingest/store/ready_entry.hpp"
#include "support/db_queries.hpp"
#include "support/template_database.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::size_t kArticleBytes = 20 * 1024;
constexpr int kNewArticles = 64;
constexpr const char* kFeed = "https://feed.bench.test/rss";

// Report prose of about 20 KB with an indicator in every paragraph.
std::string article_text(int index) {
  std::string text;
  for (int paragraph = 0; text.size() < kArticleBytes; ++paragraph) {
    const int n = index * 97 + paragraph;
    text += "The operators moved laterally through the network and staged their tools on a "
            "file server before they reached the backup hosts; the beacon called home to 45." +
            std::to_string(n % 200 + 20) + "." + std::to_string(n / 200 % 250) + "." +
            std::to_string(n % 250 + 1) + " every few minutes, and the dropped loader had the "
            "digest " +
            std::string(40, "0123456789abcdef"[n % 16]).replace(0, 8, std::to_string(
                                                                          10000000 + n)) +
            ". Defenders should look for the scheduled task and the renamed binaries.\n\n";
  }
  return text;
}

FeedEntry entry_of(int index) {
  FeedEntry entry;
  entry.title = "Report " + std::to_string(index);
  entry.links = {{"https://bench.test/a/" + std::to_string(index), std::nullopt}};
  return entry;
}

UtcTime bench_now() { return parse_rfc3339("2025-01-01T00:00:00Z").value(); }

// Templates holding 1, 5 and 20 MB of stored articles with their indicators.
const testing::DatabaseTemplate& filled(int megabytes) {
  const auto make = [](int mb) {
    return new testing::DatabaseTemplate([mb](db::Connection& conn) {
      const int articles = static_cast<int>(std::size_t(mb) * 1024 * 1024 / kArticleBytes);
      conn.exec("PRAGMA synchronous=OFF");
      for (int i = 0; i < articles; ++i) {
        upsert_item(conn, "Bench", kFeed, entry_of(1'000'000 + i), {}, bench_now(),
                    article_text(1'000'000 + i));
      }
    });
  };
  static const auto* one = make(1);
  static const auto* five = make(5);
  static const auto* twenty = make(20);
  return megabytes == 1 ? *one : megabytes == 5 ? *five : *twenty;
}

const std::vector<std::string>& new_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (int i = 0; i < kNewArticles; ++i) all.push_back(article_text(i));
    return all;
  }();
  return texts;
}

void check_stored(const std::filesystem::path& path, int megabytes) {
  auto conn = db::Connection::open(path);
  const auto missing = testing::query_int(
      conn, "SELECT COUNT(*) FROM items WHERE item_url LIKE 'https://bench.test/a/%' AND "
            "id NOT IN (SELECT item_id FROM iocs)");
  const auto stored = testing::query_int(conn, "SELECT COUNT(*) FROM items");
  const auto expected =
      kNewArticles + static_cast<std::int64_t>(std::size_t(megabytes) * 1024 * 1024 / kArticleBytes);
  if (missing != 0 || stored != expected) throw std::runtime_error("articles were not stored");
}

// Times `store` of the 64 new articles into a fresh copy of the filled
// database, checking what it stored after each run.
template <class Store>
void time_path(benchmark::State& state, Store store) {
  const int megabytes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const auto path = filled(megabytes).fresh_copy();
    // The copy is flushed before the clock runs: the checkpoint at the end
    // of a run would otherwise write out the whole fresh file.
    platform::sync_file_system(path);
    state.ResumeTiming();
    store(path, new_texts());
    state.PauseTiming();
    check_stored(path, megabytes);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNewArticles);
}

void BM_IndicatorPathCommitPerArticle(benchmark::State& state) {
  time_path(state, [](const std::filesystem::path& path, const std::vector<std::string>& texts) {
    auto conn = db::Connection::open(path);
    for (int i = 0; i < kNewArticles; ++i) {
      upsert_item(conn, "Bench", kFeed, entry_of(i), {}, bench_now(), texts[i]);
    }
  });
}
BENCHMARK(BM_IndicatorPathCommitPerArticle)
    ->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndicatorPathWriter(benchmark::State& state) {
  time_path(state, [](const std::filesystem::path& path, const std::vector<std::string>& texts) {
    db::GroupWriter writer([&] { return db::Connection::open(path); });
    writer.connect();
    for (int i = 0; i < kNewArticles; ++i) {
      auto ready = ready_entry(entry_of(i), texts[i], bench_now(), true);
      writer.submit({.write =
                         [ready = std::move(ready)](db::CachedConnection& conn) {
                           store_ready_entry(conn, "Bench", kFeed, {}, bench_now(), *ready);
                         },
                     .bytes = texts[i].size()});
    }
    writer.finish();
  });
}
BENCHMARK(BM_IndicatorPathWriter)
    ->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvo::ingest

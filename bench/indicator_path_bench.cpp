// The write path of a feed run for 64 new 20 KB articles, into a database
// already holding 1, 5 or 20 MB of stored articles with their indicators,
// under two commit patterns:
//   - CommitPerArticle: one transaction per article on one connection, as
//     each feed task stored its entries before the run had one writer;
//   - Writer: the run's writer. What needs no database is worked out on the
//     producing thread; the rows are stored on the writer's thread with its
//     kept statements, in grouped commits, each article inside its own
//     savepoint and its indicators inside theirs.
// Two paths:
//   - IndicatorPath: the indicators found in the article's text and stored
//     for its item, which is already stored (the indicator step alone);
//   - EntryPath: the whole entry, its item row with the 20 KB content and
//     its indicators (tags are left out of both patterns).
// Each run ends with the connection's closing checkpoint, as a command does.
// Times are wall-clock ("Time") and the CPU time of the whole process, the
// writer's thread included ("CPU"); each run checks what it stored. The
// smoke run stores 4 new articles into a thirty-second of each database.

#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/group_writer.hpp"
#include "common/platform/posix_file.hpp"
#include "common/time/time_text.hpp"
#include "extract/text_iocs.hpp"
#include "ingest/store/item_store_oracle.hpp"
#include "ingest/store/ready_entry.hpp"
#include "support/db_queries.hpp"
#include "support/report_articles.hpp"
#include "support/smoke_run.hpp"
#include "support/template_database.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::size_t kArticleBytes = 20 * 1024;
const int kNewArticles = bench::sized(64, 4);
constexpr const char* kFeed = "https://feed.bench.test/rss";
constexpr const char* kNowText = "2025-01-01T00:00:00Z";
// The items whose indicators the indicator path stores: stored with the
// template, after its articles, so their ids come last as a run's new items'
// do.
constexpr const char* kBareItemUrl = "https://bench.test/bare/";

// A generated report of about 20 KB, the same for the same index: prose
// with an indicator every third sentence.
std::string article_text(int index) {
  std::mt19937 random(static_cast<std::mt19937::result_type>(index));
  std::size_t indicators = 0;
  return bench::report_article(random, kArticleBytes, indicators);
}

FeedEntry entry_of(int index) {
  FeedEntry entry;
  entry.title = "Report " + std::to_string(index);
  entry.links = {{"https://bench.test/a/" + std::to_string(index), std::nullopt}};
  return entry;
}

UtcTime bench_now() { return parse_rfc3339(kNowText).value(); }

std::int64_t stored_articles(int megabytes) {
  const auto full = static_cast<std::int64_t>(std::size_t(megabytes) * 1024 * 1024 / kArticleBytes);
  return bench::sized(full, full / 32);
}

void add_bare_items(db::Connection& conn) {
  auto insert = conn.prepare(
      "INSERT INTO items(source, source_url, item_url, title) VALUES ('Bench', ?1, ?2, ?3)");
  for (int i = 0; i < kNewArticles; ++i) {
    insert.reset();
    insert.bind(1, kFeed)
        .bind(2, kBareItemUrl + std::to_string(i))
        .bind(3, "Report " + std::to_string(i));
    insert.run();
  }
}

// Templates holding 1, 5 and 20 MB of stored articles with their
// indicators, then the bare items.
const testing::DatabaseTemplate& filled(int megabytes) {
  const auto make = [](int mb) {
    return new testing::DatabaseTemplate([mb](db::Connection& conn) {
      conn.exec("PRAGMA synchronous=OFF");
      for (std::int64_t i = 0; i < stored_articles(mb); ++i) {
        const int index = 1'000'000 + static_cast<int>(i);
        testing::upsert_item(conn, "Bench", kFeed, entry_of(index), {}, bench_now(),
                             article_text(index));
      }
      add_bare_items(conn);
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

// The ids of the bare items, in the order they were added (the same in every
// copy of a template).
std::vector<std::int64_t> bare_item_ids(const std::filesystem::path& path) {
  auto conn = db::Connection::open(path);
  auto select = conn.prepare("SELECT id FROM items WHERE item_url = ?1");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kNewArticles; ++i) {
    select.reset();
    select.bind(1, kBareItemUrl + std::to_string(i));
    if (!select.step()) throw std::runtime_error("a bare item is missing");
    ids.push_back(select.column_int64(0));
  }
  return ids;
}

std::int64_t distinct_new_indicators() {
  static const std::int64_t count = [] {
    std::int64_t all = 0;
    for (const std::string& text : new_texts()) {
      all += static_cast<std::int64_t>(extract::find_storable_iocs(text).size());
    }
    return all;
  }();
  return count;
}

void check_indicators(const std::filesystem::path& path) {
  auto conn = db::Connection::open(path);
  const auto stored = testing::query_int(
      conn,
      "SELECT COUNT(*) FROM iocs WHERE item_id IN (SELECT id FROM items WHERE item_url "
      "LIKE 'https://bench.test/bare/%')");
  if (stored != distinct_new_indicators()) {
    throw std::runtime_error("the indicators were not stored");
  }
}

void check_entries(const std::filesystem::path& path, int megabytes) {
  auto conn = db::Connection::open(path);
  const auto missing = testing::query_int(
      conn,
      "SELECT COUNT(*) FROM items WHERE item_url LIKE 'https://bench.test/a/%' AND "
      "id NOT IN (SELECT item_id FROM iocs)");
  const auto stored = testing::query_int(conn, "SELECT COUNT(*) FROM items");
  if (missing != 0 || stored != stored_articles(megabytes) + 2 * kNewArticles) {
    throw std::runtime_error("the articles were not stored");
  }
}

// Times `store` of the 64 new articles into a fresh copy of the filled
// database, then `check`s what it stored (untimed).
template <class Store, class Check>
void time_path(benchmark::State& state, Store store, Check check) {
  const int megabytes = static_cast<int>(state.range(0));
  const auto ids = bare_item_ids(filled(megabytes).fresh_copy());
  for (auto _ : state) {
    state.PauseTiming();
    const auto path = filled(megabytes).fresh_copy();
    // The copy is flushed before the clock runs: the checkpoint at the end
    // of a run would otherwise write out the whole fresh file.
    platform::sync_file_system(path);
    state.ResumeTiming();
    store(path, ids);
    state.PauseTiming();
    check(path, megabytes);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNewArticles);
}

void writer_path(const std::filesystem::path& path,
                 const std::function<db::GroupWriter::Unit(int)>& unit_of) {
  db::GroupWriter writer([&] { return db::Connection::open(path); });
  writer.connect();
  for (int i = 0; i < kNewArticles; ++i) writer.submit(unit_of(i));
  writer.finish();
}

void BM_IndicatorPathCommitPerArticle(benchmark::State& state) {
  time_path(
      state,
      [](const std::filesystem::path& path, const std::vector<std::int64_t>& ids) {
        auto conn = db::Connection::open(path);
        for (int i = 0; i < kNewArticles; ++i) {
          db::Transaction transaction(conn);
          extract::extract_and_store_iocs(conn, ids[i], new_texts()[i], kNowText);
          transaction.commit();
        }
      },
      [](const std::filesystem::path& path, int) { check_indicators(path); });
}

void BM_IndicatorPathWriter(benchmark::State& state) {
  time_path(
      state,
      [](const std::filesystem::path& path, const std::vector<std::int64_t>& ids) {
        writer_path(path, [&](int i) {
          auto found = extract::find_storable_iocs(new_texts()[i]);
          return db::GroupWriter::Unit{
              .write =
                  [id = ids[i], found = std::move(found)](db::CachedConnection& conn) {
                    db::Savepoint indicators(conn.connection(), "indicators");
                    extract::store_found_iocs(conn, id, found, kNowText);
                    indicators.release();
                  },
              .bytes = new_texts()[i].size()};
        });
      },
      [](const std::filesystem::path& path, int) { check_indicators(path); });
}

void BM_EntryPathCommitPerArticle(benchmark::State& state) {
  time_path(
      state,
      [](const std::filesystem::path& path, const std::vector<std::int64_t>&) {
        auto conn = db::Connection::open(path);
        for (int i = 0; i < kNewArticles; ++i) {
          testing::upsert_item(conn, "Bench", kFeed, entry_of(i), {}, bench_now(), new_texts()[i]);
        }
      },
      check_entries);
}

void BM_EntryPathWriter(benchmark::State& state) {
  time_path(
      state,
      [](const std::filesystem::path& path, const std::vector<std::int64_t>&) {
        writer_path(path, [](int i) {
          auto ready = ready_entry(entry_of(i), new_texts()[i], bench_now(), false);
          return db::GroupWriter::Unit{.write =
                                           [ready = std::move(ready)](db::CachedConnection& conn) {
                                             store_ready_entry(conn, "Bench", kFeed, {},
                                                               bench_now(), *ready);
                                           },
                                       .bytes = new_texts()[i].size()};
        });
      },
      check_entries);
}

#define PATH_BENCHMARK(name)          \
  BENCHMARK(name)                     \
      ->Arg(1)                        \
      ->Arg(5)                        \
      ->Arg(20)                       \
      ->Unit(benchmark::kMillisecond) \
      ->MeasureProcessCPUTime()       \
      ->UseRealTime()

PATH_BENCHMARK(BM_IndicatorPathCommitPerArticle);
PATH_BENCHMARK(BM_IndicatorPathWriter);
PATH_BENCHMARK(BM_EntryPathCommitPerArticle);
PATH_BENCHMARK(BM_EntryPathWriter);

}  // namespace
}  // namespace zelvo::ingest

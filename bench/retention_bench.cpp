// Retention over 100,000 items (50,000 older than 30 days, 25,000 between 7
// and 30 days, each with two indicators) while another connection keeps
// writing small transactions, as a feed task does. Reported: the longest time
// that writer waited for the write lock (how long retention held it at a
// stretch), and the whole run. "batched" is the retention of the program;
// "one_transaction" is the form that marks and deletes everything in one
// write transaction, for comparison. Each run checks what was kept. The smoke
// run uses 2,000 items, once.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "cli/retention.hpp"
#include "common/db/database.hpp"
#include "common/db/write_retry.hpp"
#include "common/time/time_text.hpp"
#include "support/aged_items.hpp"
#include "support/db_queries.hpp"
#include "support/smoke_run.hpp"
#include "support/template_database.hpp"

namespace zelvo::cli {
namespace {

using std::chrono::steady_clock;

const int kItems = bench::sized(100000, 2000);

// The stored items every run starts from, copied afresh.
std::filesystem::path fresh_copy() {
  static const testing::DatabaseTemplate kTemplate(
      [](db::Connection& conn) { testing::store_aged_items(conn, kItems, "bench"); });
  return kTemplate.fresh_copy();
}

// The comparison form: every mark and delete in one write transaction, each
// statement scanning the whole table.
void retention_in_one_transaction(db::Connection& conn, std::chrono::system_clock::time_point now) {
  const std::string junk = format_rfc3339(now - std::chrono::hours(24 * 7));
  const std::string old = format_rfc3339(now - std::chrono::hours(24 * 30));
  constexpr const char* kAge = "datetime(COALESCE(published_at, first_seen_at)) < datetime(?1)";
  db::Transaction transaction(conn);
  conn.prepare(std::string("UPDATE items SET is_junk=1 WHERE is_junk=0 AND ") + kAge)
      .bind_all(junk)
      .run();
  for (const char* table :
       {"iocs", "item_tags", "artifacts", "item_techniques", "item_cves", "item_malware"}) {
    conn.prepare(std::string("DELETE FROM ") + table +
                 " WHERE item_id IN (SELECT id FROM items WHERE " + kAge + ")")
        .bind_all(old)
        .run();
  }
  conn.prepare(std::string("DELETE FROM items WHERE ") + kAge).bind_all(old).run();
  transaction.commit();
}

// Writes one small transaction after another until stopped, as a feed task
// stores entries (the same connection settings, a busy write run again);
// keeps the longest time one write took.
class ProbeWriter {
 public:
  explicit ProbeWriter(const std::filesystem::path& file) : conn_(db::Connection::open(file)) {
    thread_ = std::thread([this] { run(); });
  }
  ~ProbeWriter() {
    stop_ = true;
    thread_.join();
  }
  double longest_wait_ms() const { return longest_us_.load() / 1000.0; }

 private:
  void run() {
    for (int i = 0; !stop_; ++i) {
      const auto start = steady_clock::now();
      db::retry_while_busy([&] {
        db::Transaction transaction(conn_);
        conn_.prepare("INSERT OR REPLACE INTO app_settings(key, value) VALUES ('probe', ?1)")
            .bind_all(std::to_string(i))
            .run();
        transaction.commit();
      });
      const auto waited = steady_clock::now() - start;
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
      if (us > longest_us_) longest_us_ = us;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  db::Connection conn_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> longest_us_{0};
};

void check_kept(db::Connection& conn) {
  if (testing::query_int(conn, "SELECT COUNT(*) FROM items") != kItems / 2 ||
      testing::query_int(conn, "SELECT COUNT(*) FROM items WHERE is_junk=1") != kItems / 4 ||
      testing::query_int(conn, "SELECT COUNT(*) FROM iocs") != kItems) {
    throw std::runtime_error("retention kept the wrong rows");
  }
}

template <class Retention>
void run_retention(benchmark::State& state, Retention retention) {
  double longest_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto file = fresh_copy();
    auto conn = db::Connection::open(file);
    state.ResumeTiming();
    {
      ProbeWriter probe(file);
      retention(conn, std::chrono::system_clock::now());
      longest_ms = std::max(longest_ms, probe.longest_wait_ms());
    }
    state.PauseTiming();
    check_kept(conn);
    state.ResumeTiming();
  }
  state.counters["longest_lock_wait_ms"] = longest_ms;
}

void BM_RetentionBatched(benchmark::State& state) {
  run_retention(state, [](db::Connection& conn, auto now) { apply_retention(conn, now); });
}
BENCHMARK(BM_RetentionBatched)
    ->Name("retention/batched")
    ->Iterations(bench::sized(3, 1))
    ->Unit(benchmark::kMillisecond);

void BM_RetentionOneTransaction(benchmark::State& state) {
  run_retention(state, retention_in_one_transaction);
}
BENCHMARK(BM_RetentionOneTransaction)
    ->Name("retention/one_transaction")
    ->Iterations(bench::sized(3, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::cli

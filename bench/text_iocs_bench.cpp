// Free-text indicator extraction: bytes per second of the search (refang and
// matching) and of the full path (search and the inserts), over
//   - a 5 MB generated corpus of threat reports, as 20 KB articles and as one
//     text,
//   - a dense text of 200,000 indicators, a quarter of them repeats,
//   - inputs built to make a careless matcher slow.
// Every run checks the number of indicators found, so a fast but wrong change
// fails. The full path runs each text inside a transaction on a database
// file, as ingestion does, checks the rows stored against the distinct
// indicators found, and empties the table between iterations outside the
// timing, so every iteration inserts new rows. The store floor inserts the
// same rows, found beforehand, through one statement prepared once, with the
// same commit per text: what SQLite alone costs for them, which the full
// path cannot beat. The smoke run uses a corpus of 256 KB, a dense text of
// 5,000 indicators and inputs of 64 KB.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "extract/refang.hpp"
#include "extract/text_iocs.hpp"
#include "support/report_articles.hpp"
#include "support/smoke_run.hpp"

namespace {

using zelvo::db::Connection;
using zelvo::extract::TextIoc;

const std::size_t kCorpusBytes = zelvo::bench::sized<std::size_t>(5 << 20, 256 << 10);
constexpr std::size_t kArticleBytes = 20 << 10;
const int kDenseIndicators = zelvo::bench::sized(200'000, 5'000);
const std::size_t kAdversarialBytes = zelvo::bench::sized<std::size_t>(1 << 20, 64 << 10);
constexpr const char* kNow = "2024-05-01T10:00:00+00:00";

struct Input {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  std::size_t expected = 0;  // indicators over all texts

  void add(std::string text, std::size_t indicators) {
    bytes += text.size();
    expected += indicators;
    texts.push_back(std::move(text));
  }
};

const Input& report_articles() {
  static const Input built = [] {
    std::mt19937 random(7);
    Input input;
    while (input.bytes < kCorpusBytes) {
      std::size_t indicators = 0;
      std::string text = zelvo::bench::report_article(random, kArticleBytes, indicators);
      input.add(std::move(text), indicators);
    }
    return input;
  }();
  return built;
}

const Input& report_text() {
  static const Input built = [] {
    std::string whole;
    for (const std::string& text : report_articles().texts) whole += text;
    Input input;
    input.add(std::move(whole), report_articles().expected);
    return input;
  }();
  return built;
}

// Indicators only, one after another; every fourth repeats an earlier one.
const Input& dense_text() {
  static const Input built = [] {
    static const char* const kSeparators[] = {" ", "\n", ", ", " and "};
    std::mt19937 random(11);
    std::vector<std::string> seen;
    std::string text;
    for (int i = 0; i < kDenseIndicators; ++i) {
      if (i % 4 == 3) {
        text += seen[random() % seen.size()];
      } else {
        seen.push_back(zelvo::bench::report_indicator(random));
        text += seen.back();
      }
      text += kSeparators[random() % std::size(kSeparators)];
    }
    Input input;
    input.add(std::move(text), kDenseIndicators);
    return input;
  }();
  return built;
}

// A line of `unit` repeated kAdversarialBytes / unit.size() times, then `tail`.
std::string repeated(std::string_view unit, std::string_view tail) {
  std::string line;
  for (std::size_t i = 0; i < kAdversarialBytes / unit.size(); ++i) line += unit;
  return line.append(tail);
}

// Inputs that make backtracking or rescanning matchers slow, with their
// indicator counts.
Input adversarial(int which) {
  Input input;
  switch (which) {
    case 0:  // digit groups too long to be octets, one address at the end
      input.add(repeated("1234.5678.90123.4567.", "8.8.8.8"), 1);
      break;
    case 1:  // one long word
      input.add(std::string(20000, 'A') + ". 8.8.8.8", 1);
      break;
    case 2:  // dotted labels
      input.add(repeated("label.", " 8.8.8.8"), 1);
      break;
    case 3:  // one link as long as the line, too long to store, and an address
      input.add(repeated("http://", " 8.8.8.8"), 1);
      break;
    case 4:  // bare schemes that end a sentence: none is a link, only the address is found
      input.add(repeated("http://. ", "8.8.8.8"), 1);
      break;
    default:  // one dotted run of ones: an address every eight bytes
      input.add(repeated("1.1.1.1.", "1"), kAdversarialBytes / 8);
      break;
  }
  return input;
}

const char* const kAdversarialNames[] = {"digits_and_dots", "long_word",    "label_run",
                                         "scheme_run",      "bare_schemes", "dotted_ones"};

[[noreturn]] void fail(std::size_t got, std::size_t expected) {
  std::fprintf(stderr, "wrong count %zu, expected %zu\n", got, expected);
  std::exit(1);
}

// Refanging and matching, without the inserts; the refang buffer is reused
// from text to text as a worker thread would.
void run_search(benchmark::State& state, const Input& input) {
  std::string storage;
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string& text : input.texts) {
      total +=
          zelvo::extract::find_text_iocs(zelvo::extract::refang_free_text(text, storage)).size();
    }
    if (total != input.expected) fail(total, input.expected);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * input.bytes));
}

// A database file with the schema and one item per text.
class ItemFile {
 public:
  explicit ItemFile(std::size_t items)
      : path_(std::filesystem::temp_directory_path() /
              ("zelvo_text_iocs_bench_" + std::to_string(::getpid()) + ".db")),
        conn_(open_fresh(path_)) {
    zelvo::db::Transaction transaction(conn_);
    zelvo::db::Statement insert = conn_.prepare(
        "INSERT INTO items(id, source, source_url, item_url) VALUES (?1, 'bench', 'x', ?2)");
    for (std::size_t id = 1; id <= items; ++id) {
      insert.reset();
      insert.bind_all(std::int64_t(id), "https://news.example/" + std::to_string(id));
      insert.run();
    }
    transaction.commit();
  }
  ~ItemFile() {
    conn_ = Connection::open(":memory:");
    std::filesystem::remove(path_);
    std::filesystem::remove(path_.string() + "-wal");
    std::filesystem::remove(path_.string() + "-shm");
  }
  ItemFile(const ItemFile&) = delete;
  ItemFile& operator=(const ItemFile&) = delete;

  Connection& conn() { return conn_; }

 private:
  static Connection open_fresh(const std::filesystem::path& path) {
    std::filesystem::remove(path);
    Connection conn = Connection::open(path);
    zelvo::db::ensure_schema(conn);
    return conn;
  }

  std::filesystem::path path_;
  Connection conn_;
};

// The distinct indicators of each text, in storing order, as the step stores
// them; the values are views into the texts or their refanged copies.
struct DistinctRows {
  std::vector<std::string> refanged;
  std::vector<std::vector<TextIoc>> of_text;

  std::size_t count() const {
    std::size_t count = 0;
    for (const std::vector<TextIoc>& rows : of_text) count += rows.size();
    return count;
  }
};

DistinctRows distinct_iocs(const Input& input) {
  DistinctRows rows;
  rows.refanged.resize(input.texts.size());
  for (std::size_t i = 0; i < input.texts.size(); ++i) {
    std::set<std::pair<std::string_view, std::string_view>> seen;
    std::vector<TextIoc> distinct;
    for (const TextIoc& ioc : zelvo::extract::find_text_iocs(
             zelvo::extract::refang_free_text(input.texts[i], rows.refanged[i]))) {
      if (seen.emplace(ioc.type, ioc.value).second) distinct.push_back(ioc);
    }
    rows.of_text.push_back(std::move(distinct));
  }
  return rows;
}

// Checks the rows stored and empties the table for the next iteration.
void check_and_empty(Connection& conn, std::size_t expected_rows) {
  zelvo::db::Statement count = conn.prepare("SELECT COUNT(*) FROM iocs");
  count.step();
  const auto stored = static_cast<std::size_t>(count.column_int64(0));
  if (stored != expected_rows) fail(stored, expected_rows);
  conn.exec("DELETE FROM iocs");
}

// The whole step as ingestion runs it: each text in its own transaction,
// stored for its own item.
void run_full_path(benchmark::State& state, const Input& input) {
  const std::size_t expected_rows = distinct_iocs(input).count();
  ItemFile file(input.texts.size());
  Connection& conn = file.conn();
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < input.texts.size(); ++i) {
      zelvo::db::Transaction transaction(conn);
      total +=
          zelvo::extract::extract_and_store_iocs(conn, std::int64_t(i + 1), input.texts[i], kNow);
      transaction.commit();
    }
    if (total != input.expected) fail(total, input.expected);
    state.PauseTiming();
    check_and_empty(conn, expected_rows);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * input.bytes));
}

// The same rows and commits without the search and without the step's own
// work: one statement, prepared once, run once per row.
void run_store_floor(benchmark::State& state, const Input& input) {
  const DistinctRows rows = distinct_iocs(input);
  ItemFile file(input.texts.size());
  Connection& conn = file.conn();
  zelvo::db::Statement insert = conn.prepare(
      "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at) VALUES (?1,?2,?3,?4)");
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows.of_text.size(); ++i) {
      zelvo::db::Transaction transaction(conn);
      for (const TextIoc& ioc : rows.of_text[i]) {
        insert.reset();
        insert.bind(1, std::int64_t(i + 1))
            .bind_unowned(2, ioc.type)
            .bind_unowned(3, ioc.value)
            .bind_unowned(4, kNow);
        insert.run();
      }
      transaction.commit();
    }
    state.PauseTiming();
    check_and_empty(conn, rows.count());
    state.ResumeTiming();
  }
  state.counters["rows"] = double(rows.count());
  state.SetBytesProcessed(std::int64_t(state.iterations() * input.bytes));
}

void BM_SearchReportArticles(benchmark::State& state) { run_search(state, report_articles()); }
void BM_SearchReportText(benchmark::State& state) { run_search(state, report_text()); }
void BM_SearchDense(benchmark::State& state) { run_search(state, dense_text()); }
void BM_FullPathReportArticles(benchmark::State& state) { run_full_path(state, report_articles()); }
void BM_FullPathReportText(benchmark::State& state) { run_full_path(state, report_text()); }
void BM_FullPathDense(benchmark::State& state) { run_full_path(state, dense_text()); }

void BM_StoreFloorReportArticles(benchmark::State& state) {
  run_store_floor(state, report_articles());
}
void BM_StoreFloorDense(benchmark::State& state) { run_store_floor(state, dense_text()); }

void BM_SearchAdversarial(benchmark::State& state) {
  const Input input = adversarial(int(state.range(0)));
  state.SetLabel(kAdversarialNames[state.range(0)]);
  run_search(state, input);
}

void BM_FullPathAdversarial(benchmark::State& state) {
  const Input input = adversarial(int(state.range(0)));
  state.SetLabel(kAdversarialNames[state.range(0)]);
  run_full_path(state, input);
}

BENCHMARK(BM_SearchReportArticles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchReportText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchDense)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPathReportArticles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPathReportText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPathDense)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFloorReportArticles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFloorDense)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAdversarial)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPathAdversarial)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

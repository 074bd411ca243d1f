// The exports over a database of 100,000 indicators in 1,000 items, every
// one enriched: indicators per second and the peak resident memory of the
// process. Each run checks what it wrote.
//
// - StixExport: the export-stix path (read the newest 70 flagged rows, write
//   the bundle), with every indicator flagged (the walk stops after 70) and
//   with only the 70 oldest flagged (the walk crosses all 100,000).
// - StixBundleText: all 100,000 rows made into one bundle text.
// - IocCsvExport: export-iocs-csv, every indicator with its enrichment.
// - WindowIocsCsv: the IOC file of auto-export, 100,000 rows in the window.
// The smoke run uses a hundredth of the items.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "publish/exports/csv_exports.hpp"
#include "publish/exports/stix_export.hpp"
#include "support/smoke_run.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish {
namespace {

const int kItems = bench::sized(1000, 10);
constexpr int kIocsPerItem = 100;
const int kIocs = kItems * kIocsPerItem;

const UtcTime kNow =
    std::chrono::sys_days{std::chrono::year{2024} / 5 / 15} + std::chrono::hours(12);

constexpr const char* kTypes[] = {"ip", "domain", "url", "md5", "sha1", "sha256", "email", "cve"};

std::string ioc_value(int n, std::string_view type) {
  if (type == "ip") return fmt::format("10.{}.{}.{}", n >> 16 & 255, n >> 8 & 255, n & 255);
  if (type == "domain") return fmt::format("c2-{}.badhost.example", n);
  if (type == "url") return fmt::format("http://drop-{0}.example/a,b?q='{0}'", n);
  if (type == "email") return fmt::format("ops{}@badhost.example", n);
  if (type == "cve") return fmt::format("CVE-2024-{}", 10000 + n);
  const int width = type == "md5" ? 32 : type == "sha1" ? 40 : 64;
  return fmt::format("{:0{}X}", static_cast<unsigned long long>(n) * 2654435761ULL, width);
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::size_t line_count(const std::filesystem::path& path) {
  std::ifstream file(path);
  return static_cast<std::size_t>(
      std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

// The database, built once per process: every indicator's enrichment has
// more than 2 hits, or only that of the 70 oldest (the lowest ids).
class ExportDatabase {
 public:
  explicit ExportDatabase(bool oldest_only) : conn_(db::Connection::open(folder_ / "ti.db")) {
    db::ensure_schema(conn_);
    db::Transaction transaction(conn_);
    auto item = conn_.prepare(
        "INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at)"
        " VALUES (?1, 'Bench', 'https://bench.example/feed', ?2, ?3, ?4, ?4)");
    auto ioc = conn_.prepare(
        "INSERT INTO iocs(id, item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    auto enrichment = conn_.prepare(
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_score, vt_hits, first_seen)"
        " VALUES (?1, ?2, ?3, ?4, NULL)");
    const std::string seen = format_rfc3339(kNow - std::chrono::hours(24));
    for (int i = 1; i <= kItems; ++i) {
      item.bind_all(i, fmt::format("https://bench.example/{}", i), fmt::format("Report {}", i),
                    seen)
          .run();
      item.reset();
    }
    for (int n = 1; n <= kIocs; ++n) {
      const char* type = kTypes[n % 8];
      const std::string value = ioc_value(n, type);
      ioc.bind_all(n, (n - 1) / kIocsPerItem + 1, type, value, seen).run();
      ioc.reset();
      const int hits = !oldest_only || n <= kStixExportLimit ? 3 + n % 30 : 1;
      enrichment.bind_all(value, type, hits * 5, hits).run();
      enrichment.reset();
    }
    transaction.commit();
  }

  db::Connection& conn() { return conn_; }
  std::filesystem::path path(const char* name) const { return folder_ / name; }

 private:
  testing::TempFolder folder_;
  db::Connection conn_;
};

ExportDatabase& all_flagged() {
  static ExportDatabase database(false);
  return database;
}

ExportDatabase& oldest_flagged() {
  static ExportDatabase database(true);
  return database;
}

void finish(benchmark::State& state, std::int64_t items_per_run) {
  state.SetItemsProcessed(state.iterations() * items_per_run);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}

void BM_StixExport(benchmark::State& state) {
  ExportDatabase& database = state.range(0) == 0 ? all_flagged() : oldest_flagged();
  const auto out = database.path("exports/iocs_stix.json");
  for (auto _ : state) export_stix_bundle(database.conn(), out);
  const std::string text = [&] {
    std::ifstream file(out);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }();
  std::size_t objects = 0;
  for (auto at = text.find("\"spec_version\""); at != std::string::npos;
       at = text.find("\"spec_version\"", at + 1)) {
    ++objects;
  }
  if (objects != kStixExportLimit) state.SkipWithError("the bundle does not hold 70 objects");
  // Indicators the export looked at: the 70 it took, or every row crossed.
  finish(state, state.range(0) == 0 ? kStixExportLimit : kIocs);
}
BENCHMARK(BM_StixExport)->Arg(0)->Arg(1)->ArgNames({"oldest_only"})->Unit(benchmark::kMillisecond);

void BM_StixBundleText(benchmark::State& state) {
  const std::vector<StixSourceRow> rows = read_stix_source_rows(all_flagged().conn(), kIocs);
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string text =
        stix_bundle_text(rows, [] { return std::string("00000000-0000-4000-8000-000000000001"); });
    size = text.size();
    if (text.find("indicator--") == std::string::npos) state.SkipWithError("no object written");
  }
  state.counters["bundle_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
  finish(state, kIocs);
}
BENCHMARK(BM_StixBundleText)->Unit(benchmark::kMillisecond);

void BM_IocCsvExport(benchmark::State& state) {
  ExportDatabase& database = all_flagged();
  const auto out = database.path("exports/iocs.csv");
  for (auto _ : state) {
    if (export_ioc_csv(database.conn(), out) != std::uint64_t(kIocs)) {
      state.SkipWithError("rows missing");
    }
  }
  // The header and one line per indicator (no field holds a line break).
  if (line_count(out) != std::size_t(kIocs) + 1) state.SkipWithError("the file misses records");
  finish(state, kIocs);
}
BENCHMARK(BM_IocCsvExport)->Unit(benchmark::kMillisecond);

void BM_WindowIocsCsv(benchmark::State& state) {
  ExportDatabase& database = all_flagged();
  const auto out = database.path("iocs_14d.csv");
  const ExportWindow window{.days = 14, .include_junk = false, .limit = 1000000, .now = kNow};
  for (auto _ : state) write_iocs_csv(database.conn(), out, window);
  // ip, md5, sha1 and sha256: four of the eight types.
  if (line_count(out) != std::size_t(kIocs) / 2 + 1) state.SkipWithError("the file misses records");
  finish(state, kIocs / 2);
}
BENCHMARK(BM_WindowIocsCsv)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::publish

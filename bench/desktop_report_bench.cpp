// The desktop console's weekly report and rule bundle export over a large
// database: 20,000 items (half of them in the report's week), 100,000
// indicators, techniques, CVEs and families; and 2,000 stored YARA rules
// written as files with their bundle. The report runs on a worker, the rule
// export on the GUI thread (it holds the frame until it ends). Every run
// checks what it produced, so a fast but wrong change fails. The smoke run
// uses a hundredth of the items and rules.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "common/db/schema.hpp"
#include "common/time/time_text.hpp"
#include "desktop/data/rule_bundles.hpp"
#include "desktop/data/weekly_report.hpp"
#include "support/smoke_run.hpp"
#include "support/temp_folder.hpp"

namespace {

using zelvo::db::Connection;
namespace desktop = zelvo::desktop;
namespace fs = std::filesystem;

const int kItems = zelvo::bench::sized(20000, 200);
constexpr int kIocsPerItem = 5;
const int kRules = zelvo::bench::sized(2000, 20);
const zelvo::UtcTime kNow = *zelvo::parse_rfc3339("2025-03-01T12:00:00Z");

// `prefix` followed by `number` (built by appending: GCC 12 misreads the
// literal-plus-string form at -O2).
std::string numbered(const char* prefix, int number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
}

class Corpus {
 public:
  Corpus() {
    auto db = Connection::open(path());
    zelvo::db::ensure_schema(db);
    db.exec("BEGIN");
    auto item = db.prepare(
        "INSERT INTO items (id, source, source_url, item_url, title, published_at, "
        "first_seen_at, confidence, summary) VALUES (?1, ?2, 'https://src.example', ?3, ?4, ?5, "
        "?5, ?6, ?7)");
    auto ioc = db.prepare(
        "INSERT INTO iocs (item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, ?4)");
    auto technique = db.prepare("INSERT INTO item_techniques VALUES (?1, ?2, ?3)");
    auto cve = db.prepare("INSERT INTO item_cves VALUES (?1, ?2)");
    auto family = db.prepare("INSERT INTO item_malware VALUES (?1, ?2)");
    auto rule = db.prepare(
        "INSERT INTO artifacts (item_id, kind, name, content) VALUES (?1, 'yara', ?2, ?3)");
    for (int i = 1; i <= kItems; ++i) {
      // Even items fall in the report's week, odd ones a month earlier.
      const std::string day = i % 2 ? "2025-01-" : "2025-02-2";
      const std::string published = day + std::to_string(3 + i % 6) + "T08:00:00Z";
      item.reset();
      item.bind_all(i, numbered("source", i % 40), numbered("https://news.example/a/", i),
                    numbered("Article ", i), published, i % 3 ? "High" : "Low",
                    i % 4 ? "A summary." : "")
          .run();
      for (int k = 0; k < kIocsPerItem; ++k) {
        ioc.reset();
        ioc.bind_all(i, k % 2 ? "ip" : "domain",
                     numbered("host", i * kIocsPerItem + k) + ".bad.example", published)
            .run();
      }
      technique.reset();
      technique.bind_all(i, numbered("T", 1000 + i % 50), "Technique").run();
      cve.reset();
      cve.bind_all(i, numbered("CVE-2025-", i % 300)).run();
      family.reset();
      family.bind_all(i, numbered("family", i % 20)).run();
      if (i <= kRules) {
        rule.reset();
        rule.bind_all(i, numbered("Rule ", i % 500), numbered("rule r", i) + " { condition: true }")
            .run();
      }
    }
    db.exec("COMMIT");
  }

  fs::path path() const { return folder_ / "ti.db"; }
  const zelvo::testing::TempFolder& folder() const { return folder_; }

 private:
  zelvo::testing::TempFolder folder_;
};

const Corpus& corpus() {
  static const Corpus built;
  return built;
}

void BM_WeeklyReport(benchmark::State& state) {
  const auto& base = corpus();
  for (auto _ : state) {
    auto outcome = desktop::build_weekly_report(base.path(), kNow);
    const auto* report = std::get_if<std::string>(&outcome);
    // Half the items fall in the week; three of each item's indicators are
    // domains, two addresses.
    const int week = kItems / 2;
    if (!report || report->find(fmt::format("- Items ingested: {}\n", week)) == std::string::npos ||
        report->find(fmt::format("- IOCs added: {} (domain: {}, ip: {})", week * kIocsPerItem,
                                 week * 3, week * 2)) == std::string::npos) {
      state.SkipWithError("the report does not count the week's items and indicators");
      break;
    }
  }
}
BENCHMARK(BM_WeeklyReport)->Unit(benchmark::kMillisecond);

void BM_YaraBundleExport(benchmark::State& state) {
  const auto& base = corpus();
  auto db = Connection::open(base.path());
  const fs::path folder = base.folder() / "exports" / "yara_bench";
  for (auto _ : state) {
    const auto bundle = desktop::export_yara_bundle(db, folder);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder / "yara"))
      files += entry.is_regular_file();
    if (files != std::size_t(kRules) || fs::file_size(bundle) == 0) {
      state.SkipWithError("not one file per rule");
      break;
    }
  }
  state.counters["rules/s"] =
      benchmark::Counter(double(kRules) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_YaraBundleExport)->Unit(benchmark::kMillisecond);

}  // namespace

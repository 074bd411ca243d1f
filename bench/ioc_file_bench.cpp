// The IOC-file import of a 100,000-line file in one transaction, plain list
// and CSV, into a fresh database each run. Reported: lines per second. Each
// run checks that every line became one indicator. The smoke run imports
// files of 1,000 lines.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "ingest/ioc_file/ioc_file_import.hpp"
#include "support/smoke_run.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

const int kLines = bench::sized(100000, 1000);

const testing::TempFolder& folder() {
  static const testing::TempFolder instance;
  return instance;
}

// Addresses, host names, digests and defanged links in turn; every line distinct.
std::string plain_line(int i) {
  switch (i % 4) {
    case 0:
      return std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
             std::to_string(i & 255) + "." + std::to_string(i % 200 + 1);
    case 1:
      return "host" + std::to_string(i) + ".example.com";
    case 2: {
      std::string digest = std::to_string(i);
      return std::string(64 - digest.size(), 'a') + digest;
    }
    default:
      return "https://site" + std::to_string(i) + ".example/path";
  }
}

std::filesystem::path ioc_file(bool csv) {
  std::string text = csv ? "type,value\n" : "# list\n";
  for (int i = 0; i < kLines; ++i) {
    text += csv ? "ip,10." + std::to_string((i >> 16) & 255) + "." +
                      std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255)
                : plain_line(i);
    text += "\r\n";
  }
  return folder().write(csv ? "iocs.csv" : "iocs.txt", text);
}

void BM_ImportIocFile(benchmark::State& state) {
  const bool csv = state.range(0) == 1;
  const std::filesystem::path file = ioc_file(csv);
  int run = 0;
  std::ostringstream skipped;
  const auto lines = static_cast<std::uint64_t>(kLines);
  for (auto _ : state) {
    state.PauseTiming();
    const auto db_path = folder() / ("run" + std::to_string(run++) + ".db");
    auto conn = db::Connection::open(db_path);
    db::ensure_schema(conn);
    state.ResumeTiming();
    const IocImportCounts counts =
        import_ioc_file(conn, file, "IOC Import", "file://local", "2024-05-01T10:00:00+00:00",
                        SkipReporter(skipped));
    if (counts.lines_seen != lines || counts.inserted != lines) {
      throw std::runtime_error("the import did not store every line");
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel(csv ? "csv" : "plain");
}
BENCHMARK(BM_ImportIocFile)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::sized(3, 1));

}  // namespace
}  // namespace zelvo::ingest

// Text of a PDF report: pages per second and the peak resident memory of the
// child that reads it, for a report of 200 pages of 55 lines each (about
// 400 KB of text) and for one of 20 pages. Each run checks that the first and
// the last page came through. And a 10 MB operator bomb: the CPU time the
// child spends before its budget stops it, which must stay under 30 s. The
// smoke run reads reports of a tenth the pages and checks no time.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <exception>
#include <string>
#include <vector>

#include "ingest/pdf/pdf_text.hpp"
#include "support/pdf_writer.hpp"
#include "support/smoke_run.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

constexpr int kLinesPerPage = 55;

std::string report(int pages) {
  std::vector<test::PdfPage> content;
  for (int p = 0; p < pages; ++p) {
    test::PdfPage page{fmt::format("Page {} of the report", p + 1)};
    for (int line = 1; line < kLinesPerPage; ++line) {
      page.push_back(fmt::format(
          "The loader contacted 203.0.113.{} and fetched stage {} from cdn-{}.badhost.net today.",
          (p + line) % 255, line, p));
    }
    content.push_back(std::move(page));
  }
  return test::text_pdf(content);
}

long peak_child_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

double child_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

PdfTextExtractor built_program() { return {.program = ZELVO_TI_BINARY}; }

void BM_PdfText(benchmark::State& state) {
  const int full_pages = static_cast<int>(state.range(0));
  const int pages = bench::sized(full_pages, full_pages / 10);
  const std::string pdf = report(pages);
  const testing::TempFolder folder;
  const std::string last = fmt::format("Page {} of the report\n", pages);
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    const std::string text = pdf_bytes_to_text(pdf, built_program(), folder.path());
    if (!text.starts_with("Page 1 of the report\n") || text.find(last) == std::string::npos) {
      state.SkipWithError("a page is missing from the text");
      break;
    }
    text_bytes = text.size();
  }
  state.SetItemsProcessed(state.iterations() * pages);
  state.counters["pdf_KiB"] = static_cast<double>(pdf.size()) / 1024.0;
  state.counters["text_KiB"] = static_cast<double>(text_bytes) / 1024.0;
  state.counters["child_peak_rss_MiB"] = static_cast<double>(peak_child_rss_kib()) / 1024.0;
}

void BM_PdfOperatorBomb(benchmark::State& state) {
  const std::string bomb = test::text_operator_bomb(std::size_t{4} << 30);
  const testing::TempFolder folder;
  double cpu = 0;
  for (auto _ : state) {
    const double before = child_cpu_seconds();
    std::string reason;
    try {
      pdf_bytes_to_text(bomb, built_program(), folder.path());
    } catch (const std::exception& error) {
      try {
        std::rethrow_if_nested(error);
      } catch (const std::exception& cause) {
        reason = cause.what();
      }
    }
    if (reason.find("budget") == std::string::npos) {
      state.SkipWithError("the bomb did not end at the budget");
      break;
    }
    cpu = child_cpu_seconds() - before;
    if (cpu >= 30.0 && !bench::smoke_run()) {
      state.SkipWithError("the bomb took 30 s of CPU time or more");
      break;
    }
  }
  state.counters["bomb_MiB"] = static_cast<double>(bomb.size()) / (1024.0 * 1024.0);
  state.counters["child_cpu_s"] = cpu;
}

BENCHMARK(BM_PdfText)
    ->Arg(20)
    ->Arg(200)
    ->ArgNames({"pages"})
    ->UseRealTime()  // the work is done in a child process
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfOperatorBomb)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zelvo::ingest

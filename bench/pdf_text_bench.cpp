// Text of a PDF report: pages per second and the peak resident memory of the
// process, for a report of 200 pages of 55 lines each (about 400 KB of text)
// and for one of 20 pages. Each run checks that the first and the last page
// came through.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "ingest/pdf/pdf_text.hpp"
#include "support/pdf_writer.hpp"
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

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_PdfText(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::string pdf = report(pages);
  const testing::TempFolder folder;
  const std::string last = fmt::format("Page {} of the report\n", pages);
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    const std::string text = pdf_bytes_to_text(pdf, folder.path());
    if (!text.starts_with("Page 1 of the report\n") || text.find(last) == std::string::npos) {
      state.SkipWithError("a page is missing from the text");
      break;
    }
    text_bytes = text.size();
  }
  state.SetItemsProcessed(state.iterations() * pages);
  state.counters["pdf_KiB"] = static_cast<double>(pdf.size()) / 1024.0;
  state.counters["text_KiB"] = static_cast<double>(text_bytes) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}

BENCHMARK(BM_PdfText)->Arg(20)->Arg(200)->ArgNames({"pages"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::ingest

// Page main text: pages per second over a large article page (see
// large_article_page.hpp); every run checks the result against the text
// expected of the page.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "large_article_page.hpp"
#include "summarize/main_text.hpp"

namespace {

using zelvo::bench::large_article_page;
using zelvo::bench::Page;

void BM_HtmlToMainText(benchmark::State& state) {
  const Page& input = large_article_page();
  for (auto _ : state) {
    const std::string text = zelvo::summarize::html_to_main_text(input.html);
    if (text != input.expected) {
      state.SkipWithError("main text differs from the expected text");
      std::fprintf(stderr, "main text differs: %zu bytes, expected %zu\n", text.size(),
                   input.expected.size());
      std::exit(1);
    }
  }
  state.counters["pages/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations() * input.html.size()));
  state.counters["page_kb"] = double(input.html.size()) / 1024.0;
}
BENCHMARK(BM_HtmlToMainText)->Unit(benchmark::kMillisecond);

}  // namespace

// Page main text: pages per second over a large article page (see
// large_article_page.hpp) and the same page in the sizes most articles have
// (about 25, 50 and 100 KB), over a report of code blocks, and over a hostile
// page of deeply nested divisions around inline code; every run checks the
// result against the text expected of the page. The smoke run reads pages of
// a few paragraphs and the hostile page with fewer lines.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "large_article_page.hpp"
#include "summarize/main_text.hpp"
#include "support/smoke_run.hpp"

namespace {

using zelvo::bench::add_block;
using zelvo::bench::add_footer;
using zelvo::bench::add_head;
using zelvo::bench::article_page;
using zelvo::bench::kParagraphs;
using zelvo::bench::Page;
using zelvo::bench::sized;
using zelvo::bench::words;

void check_main_text(benchmark::State& state, const Page& input) {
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

void BM_HtmlToMainText(benchmark::State& state) {
  static const Page page = article_page(sized(kParagraphs, 12));
  check_main_text(state, page);
}
BENCHMARK(BM_HtmlToMainText)->Unit(benchmark::kMillisecond);

// The argument is the article's paragraph count.
void BM_HtmlToMainTextSized(benchmark::State& state) {
  const Page page = article_page(sized(static_cast<int>(state.range(0)), 6));
  check_main_text(state, page);
}
BENCHMARK(BM_HtmlToMainTextSized)->Arg(48)->Arg(114)->Arg(244)->Unit(benchmark::kMillisecond);

// A threat report of code blocks: paragraphs with inline code, YARA rules in
// a highlighter division, indicator lists in pre blocks.
const Page& code_page() {
  static const Page built = [] {
    std::mt19937 random(13);
    Page page;
    add_head(page);
    page.html += "<main><article><h1>Rules and indicators of the loader campaign</h1>";
    for (int i = 0; i < sized(kParagraphs / 2, 6); ++i) {
      const std::string n = std::to_string(i);
      const std::string prose = words(random, 10 + int(random() % 20));
      page.html += "<p>Step " + n + " runs <code>cmd /c whoami</code> and " + prose + ".</p>\n";
      add_block(page, "Step " + n + " runs cmd /c whoami and " + prose + ".");
      const std::string rule = "rule Loader_" + n + "\n{\n    strings:\n        $a = \"cfg" + n +
                               "\"\n    condition:\n        $a\n}";
      page.html += "<div class=\"highlight\"><pre><code>" + rule + "\n</code></pre></div>\n";
      add_block(page, rule);
      const std::string list = "10.1." + n + ".1\n10.1." + n + ".2";
      page.html += "<pre>\n" + list + "\n</pre>\n";
      add_block(page, list);
    }
    page.html += "</article></main>";
    add_footer(page);
    return page;
  }();
  return built;
}

void BM_HtmlToMainTextCodeBlocks(benchmark::State& state) { check_main_text(state, code_page()); }
BENCHMARK(BM_HtmlToMainTextCodeBlocks)->Unit(benchmark::kMillisecond);

// A hostile page: divisions nested as deep as the parser allows around many
// lines of inline code, so every division looks for code blocks below it.
void BM_HtmlToMainTextNestedInlineCode(benchmark::State& state) {
  static const Page page = [] {
    Page built;
    std::string line;
    for (int i = 0; i < sized(20000, 200); ++i) {
      line += "call <code>f" + std::to_string(i) + "</code> then\n";
    }
    for (int i = 0; i < 300; ++i) built.html += "<div>";
    built.html += line;
    return built;
  }();
  for (auto _ : state) {
    const std::string text = zelvo::summarize::html_to_main_text(page.html);
    if (!text.starts_with("call f0 then call f1 then")) {
      state.SkipWithError("main text of the nested page is wrong");
      std::exit(1);
    }
  }
  state.counters["page_kb"] = double(page.html.size()) / 1024.0;
}
BENCHMARK(BM_HtmlToMainTextNestedInlineCode)->Unit(benchmark::kMillisecond);

}  // namespace

// The HTML engine under the extractors, measured through them: pages per
// second of html_to_main_text (summaries) and select_article_text (article
// collection) on a large article page and on each hostile page. Every run
// checks its result: the exact main text of the article page, the article
// lines of its container, and on hostile pages an output of bounded size
// (html_to_main_text gives the whole text below each block, so under the
// depth limit a page of unclosed divs yields up to max_depth times its size).
//
// To compare two builds (the engine before and after a change), run this
// program from each on the same machine, one after the other, and compare
// the pages/s counters. The smoke run reads the first 16 KB of each hostile
// page.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/html/html.hpp"
#include "common/url/url.hpp"
#include "ingest/article/article_selection.hpp"
#include "large_article_page.hpp"
#include "summarize/main_text.hpp"
#include "support/hostile_pages.hpp"
#include "support/smoke_run.hpp"

namespace {

using zelvo::bench::large_article_page;

// Lines the article container of the large page gives: its paragraphs, its
// list items and the sidebar paragraph.
constexpr std::size_t kArticleLines = 600 + 24 * 4 + 1;

// How many times the size of a hostile page its main text may take.
const std::size_t kMainTextBound = zelvo::html::ParseLimits{}.max_depth + 1;

[[noreturn]] void fail(benchmark::State& state, const std::string& what) {
  state.SkipWithError(what.c_str());
  std::fprintf(stderr, "html_engine_bench: %s\n", what.c_str());
  std::exit(1);
}

void report(benchmark::State& state, std::size_t page_bytes) {
  state.counters["pages/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations() * page_bytes));
}

const zelvo::Url& article_url() {
  static const zelvo::Url url = *zelvo::Url::parse("https://news.example.com/loader/");
  return url;
}

void BM_MainTextLargeArticle(benchmark::State& state) {
  const auto& page = large_article_page();
  for (auto _ : state) {
    if (zelvo::summarize::html_to_main_text(page.html) != page.expected) {
      fail(state, "main text of the large article differs from the expected text");
    }
  }
  report(state, page.html.size());
}
BENCHMARK(BM_MainTextLargeArticle)->Unit(benchmark::kMillisecond);

void BM_ArticleTextLargeArticle(benchmark::State& state) {
  const auto& page = large_article_page();
  for (auto _ : state) {
    const std::string text = zelvo::ingest::select_article_text(article_url(), page.html);
    if (!text.starts_with("Part 0 ") ||
        std::size_t(std::count(text.begin(), text.end(), '\n')) + 1 != kArticleLines) {
      fail(state, "article text of the large article is not its container's lines");
    }
  }
  report(state, page.html.size());
}
BENCHMARK(BM_ArticleTextLargeArticle)->Unit(benchmark::kMillisecond);

void check_hostile(benchmark::State& state, const zelvo::test::HostilePage& page,
                   const std::string& text, std::size_t times_the_page, bool first) {
  if (text.size() > times_the_page * page.html.size()) {
    fail(state, page.name + ": output larger than expected");
  }
  if (first && text.find("The actor moved laterally") == std::string::npos) {
    fail(state, page.name + ": the text of the page is missing");
  }
}

// The hostile pages; in the smoke run only their first 16 KB each.
std::vector<zelvo::test::HostilePage> bench_hostile_pages() {
  auto pages = zelvo::test::hostile_pages();
  if (zelvo::bench::smoke_run()) {
    for (auto& page : pages) page.html.resize(std::min<std::size_t>(page.html.size(), 16 << 10));
  }
  return pages;
}

void register_hostile_pages() {
  static const auto pages = bench_hostile_pages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& page = pages[i];
    benchmark::RegisterBenchmark(("BM_MainTextHostile/" + page.name).c_str(),
                                 [&page, i](benchmark::State& state) {
                                   for (auto _ : state) {
                                     check_hostile(state, page,
                                                   zelvo::summarize::html_to_main_text(page.html),
                                                   kMainTextBound, i == 0);
                                   }
                                   report(state, page.html.size());
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        ("BM_ArticleTextHostile/" + page.name).c_str(),
        [&page, i](benchmark::State& state) {
          for (auto _ : state) {
            check_hostile(state, page, zelvo::ingest::select_article_text(article_url(), page.html),
                          2, i == 0);
          }
          report(state, page.html.size());
        })
        ->Unit(benchmark::kMillisecond);
  }
}

const bool registered = (register_hostile_pages(), true);

}  // namespace

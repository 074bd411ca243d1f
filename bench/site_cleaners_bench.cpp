// The site routes of summarize-one on 2 MB pages: for every known site, the
// item summary (pre-cleaner, site cleaner, summariser) of
// - its fixture page repeated to 2 MB, whose summary must equal that of the
//   page itself (each cleaner stops at the first copy's end, or drops the
//   repeats);
// - the same page as one 2 MB line, which puts every paragraph test on one
//   huge paragraph;
// - 2 MB of unclosed markup (script, style and comment openers without their
//   ends, '<' without '>', years without "report"), the input that makes lazy
//   or backtracking patterns rescan the rest of the page at every opener.
// The last two must give a summary of valid UTF-8 of at most 1800 bytes (the
// advisory summariser, which uses no byte limit, excepted). In a Release
// build a page that takes a second or more fails the run. The smoke run uses
// pages of 128 KB and checks no time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/text/utf8.hpp"
#include "summarize/summary_routes.hpp"
#include "support/site_pages.hpp"
#include "support/smoke_run.hpp"

namespace {

using zelvo::summarize::ItemForSummary;
using zelvo::summarize::summarize_item;
using zelvo::summarize::SummaryOptions;
using zelvo::testing::SitePage;

const std::size_t kPageBytes = zelvo::bench::sized<std::size_t>(2 * 1024 * 1024, 128 * 1024);
constexpr std::size_t kMaxSummaryBytes = 1800;
constexpr double kMaxSecondsPerPage = 1.0;

[[noreturn]] void fail(benchmark::State& state, const std::string& what) {
  state.SkipWithError(what.c_str());
  std::fprintf(stderr, "site_cleaners_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string repeated_to_size(const std::string& part) {
  std::string page;
  page.reserve(kPageBytes + part.size());
  while (page.size() < kPageBytes) page += part;
  return page;
}

std::string as_one_line(std::string page) {
  for (char& c : page) c = c == '\n' ? ' ' : c;
  return page;
}

std::string unclosed_markup() {
  return repeated_to_size(
      "<script type=x <style <!-- x < 2024 Loader <SCRIPT 2023 | { ; \": "
      "Executive Summary the takeaway var window. Related Stories 2024-05-01 ");
}

std::string summary_of(const SitePage& site, const std::string& content) {
  return summarize_item({.title = site.title, .item_url = site.url(), .content = content},
                        SummaryOptions{});
}

enum class Variant { Repeated, OneLine, UnclosedMarkup };

void check(benchmark::State& state, const SitePage& site, Variant variant,
           const std::string& summary, const std::string& page_summary) {
  if (variant == Variant::Repeated) {
    if (summary != page_summary) fail(state, site.name + ": the repeated page summarises apart");
    return;
  }
  if (!zelvo::text::is_valid_utf8(summary)) fail(state, site.name + ": summary not UTF-8");
  const bool byte_limit = site.name != "government_advisory.txt";
  if (byte_limit && summary.size() > kMaxSummaryBytes) {
    fail(state, site.name + ": summary over 1800 bytes");
  }
}

void BM_SiteRoute(benchmark::State& state, const SitePage& site, Variant variant) {
  const std::string page = zelvo::testing::read_site_page(site);
  const std::string page_summary = summary_of(site, page);
  const std::string content = variant == Variant::Repeated  ? repeated_to_size(page)
                              : variant == Variant::OneLine ? as_one_line(repeated_to_size(page))
                                                            : unclosed_markup();
  double slowest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string summary = summary_of(site, content);
    slowest = std::max(
        slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    check(state, site, variant, summary, page_summary);
    benchmark::DoNotOptimize(summary.data());
  }
#ifdef NDEBUG
  if (slowest >= kMaxSecondsPerPage && !zelvo::bench::smoke_run()) {
    fail(state, site.name + ": a 2 MB page took a second");
  }
#endif
  state.counters["slowest_ms"] = slowest * 1000;
  state.counters["page_mb"] = double(content.size()) / (1024.0 * 1024.0);
  state.SetBytesProcessed(std::int64_t(state.iterations() * content.size()));
}

const bool kRegistered = [] {
  const std::pair<Variant, const char*> variants[] = {
      {Variant::Repeated, "repeated"},
      {Variant::OneLine, "one_line"},
      {Variant::UnclosedMarkup, "unclosed_markup"},
  };
  for (const SitePage& site : zelvo::testing::site_pages()) {
    for (const auto& [variant, label] : variants) {
      const std::string name =
          "BM_SiteRoute/" + site.name.substr(0, site.name.find('.')) + "/" + label;
      benchmark::RegisterBenchmark(name.c_str(), BM_SiteRoute, site, variant)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

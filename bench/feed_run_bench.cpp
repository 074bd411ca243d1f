// A whole feed run against a local HTTP server: articles stored per second
// and the peak resident memory of the process, for one feed of 320 entries
// and for eight feeds of 40 entries at concurrency 8, for the eight feeds one
// after another, and for eight feeds whose pages answer after 50 ms (closer
// to a real site). Each run checks that every article and rule was stored.
// The smoke run serves 16 articles, once.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/core/runtime.hpp"
#include "common/db/database.hpp"
#include "ingest/feed_run/feed_run.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/smoke_run.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

// Every real run serves 320 articles and a smoke run 16; the feeds must divide this count evenly,
// because per_feed drops any remainder and the check still expects every article stored (320 / 8 =
// 40 per feed, 16 / 8 = 2).
const int kArticles = bench::sized(320, 16);

// Six paragraphs, each naming an address, a host, a CVE and a 64-digit hex hash, then one line in
// rule form with sid 1000000 + i: the check expects exactly one artifacts row per page.
std::string article_page(int i) {
  std::string body;
  for (int p = 0; p < 6; ++p) {
    body += fmt::format(
        "<p>Researchers observed the loader of campaign {0} contacting 203.0.113.{1} and "
        "c2-{0}-{2}.badhost.net before dropping a second stage that exploits CVE-2024-{3} in "
        "exposed VPN appliances. Analysts linked the activity to DarkGateLoader and shared the "
        "hash {4:064x} with partners across the finance sector.</p>",
        i, (i + p) % 255, p, 1000 + i % 9000, static_cast<unsigned long long>(i * 7919 + p));
  }
  return fmt::format(
      "<html><head><title>Report {0}</title></head><body><nav>Home | News</nav><article>"
      "<h1>Report {0}</h1>{1}<p>alert tcp $HOME_NET any -> $EXTERNAL_NET 443 "
      "(msg:\"Bench beacon {0}\"; sid:{2}; rev:1;)</p></article><footer>Copyright</footer>"
      "</body></html>",
      i, body, 1000000 + i);
}

// Links are absolute URLs on the local server, so the run fetches each article from it.
std::string rss_feed(const test::HttpServer& server, int first, int count) {
  std::string items;
  for (int i = first; i < first + count; ++i) {
    items += fmt::format(
        "<item><title>Report {0}</title><link>{1}</link>"
        "<pubDate>Tue, 14 May 2024 08:00:00 GMT</pubDate></item>",
        i, server.url(fmt::format("/article/{}", i)));
  }
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Bench</title>" + items +
         "</channel></rss>";
}

// ru_maxrss is in KiB and is the peak since the process started, so a later benchmark's figure is
// never below an earlier one's.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The Runtime is static, so one lives for the whole process and every instance shares it.
void BM_FeedRun(benchmark::State& state) {
  static Runtime runtime;
  const int feeds = static_cast<int>(state.range(0));
  const auto concurrency = static_cast<std::uint64_t>(state.range(1));
  // Only the article pages wait page_delay before answering; the feed documents answer at once.
  const auto page_delay = std::chrono::milliseconds(state.range(2));
  test::HttpServer server;
  for (int i = 0; i < kArticles; ++i) {
    server.answer(
        fmt::format("/article/{}", i),
        {.body = article_page(i), .content_type = "text/html; charset=utf-8", .delay = page_delay});
  }
  std::vector<std::string> urls;
  const int per_feed = kArticles / feeds;
  for (int f = 0; f < feeds; ++f) {
    const std::string path = fmt::format("/feed/{}", f);
    server.answer(path, {.body = rss_feed(server, f * per_feed, per_feed),
                         .content_type = "application/rss+xml"});
    urls.push_back(server.url(path));
  }
  // One client is shared by every iteration.
  auto client = std::make_shared<const http::Client>(
      http::ClientOptions{.user_agent = "zelvo-bench", .timeout = std::chrono::seconds(20)});

  for (auto _ : state) {
    // Each iteration stores into a new empty database in a new temporary folder, made outside the
    // timed part.
    state.PauseTiming();
    testing::TempFolder folder;
    const std::string db_path = (folder / "ti.db").string();
    // Progress and skip messages go to strings; any skip message fails the run.
    std::ostringstream out, err;
    LineWriter progress(out);
    const SkipReporter skips(err);
    state.ResumeTiming();

    ingest_feeds({.db_path = db_path,
                  .concurrency = concurrency,
                  .client = client,
                  .source_meta = {},
                  .now = utc_now()},
                 urls, {.progress = progress, .skips = skips});

    // The counts are read untimed; after SkipWithError the break ends the loop, so no further
    // iterations run.
    state.PauseTiming();
    auto conn = db::Connection::open(db_path);
    const auto stored = testing::query_int(conn, "SELECT COUNT(*) FROM items");
    const auto rules = testing::query_int(conn, "SELECT COUNT(*) FROM artifacts");
    if (stored != kArticles || rules != kArticles || !err.str().empty()) {
      state.SkipWithError(
          fmt::format("stored {} items and {} rules; errors: {}", stored, rules, err.str())
              .c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kArticles);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}

// Args are {feeds, concurrency, page_delay_ms}; real time is used so that waiting on the network
// and the page delay is counted.
BENCHMARK(BM_FeedRun)
    ->Args({1, 8, 0})
    ->Args({8, 8, 0})
    ->Args({8, 1, 0})
    ->Args({8, 8, 50})
    ->ArgNames({"feeds", "concurrency", "page_delay_ms"})
    ->Iterations(bench::sized(3, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zelvo::ingest

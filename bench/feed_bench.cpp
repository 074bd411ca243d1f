// Feed parsing throughput: entries per second over generated feeds of a few
// megabytes, shaped like real ones (HTML in CDATA, full-text content,
// entities, RFC 2822 or RFC 3339 dates). Each run checks the entry count.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "ingest/feeds/feed_parser.hpp"

namespace {

constexpr int kEntries = 4000;

std::string paragraph(int i) {
  return fmt::format(
      "<p>Researchers observed the loader contacting 203.0.113.{} and "
      "hxxps://c2-{}.example[.]com/gate.php before dropping a second stage. The campaign "
      "exploits CVE-2024-{} in exposed VPN appliances &amp; targets finance.</p>",
      i % 255, i, 1000 + i % 9000);
}

std::string make_rss() {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
      "<title>Bench Security News</title>\n<link>https://bench.example.org/</link>\n";
  for (int i = 0; i < kEntries; ++i) {
    out += fmt::format(
        "<item>\n<title>Threat report {} &ndash; AT&T &amp; partners&nbsp;warn</title>\n"
        "<link>https://bench.example.org/{}/report-{}/</link>\n"
        "<guid isPermaLink=\"false\">bench-{}</guid>\n<dc:creator>Analyst {}</dc:creator>\n"
        "<pubDate>Wed, {:02} May 2024 {:02}:15:30 +0000</pubDate>\n<category>Malware</category>\n"
        "<description><![CDATA[{}]]></description>\n"
        "<content:encoded><![CDATA[{}{}{}]]></content:encoded>\n</item>\n",
        i, 2024, i, i, i % 17, 1 + i % 28, i % 24, paragraph(i), paragraph(i + 1), paragraph(i + 2),
        paragraph(i + 3));
  }
  return out + "</channel>\n</rss>\n";
}

std::string make_atom() {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>Bench Research</title>\n"
      "<author><name>Bench Team</name></author>\n";
  for (int i = 0; i < kEntries; ++i) {
    out += fmt::format(
        "<entry>\n<title type=\"html\">Campaign {} analysis</title>\n"
        "<link rel=\"alternate\" href=\"https://research.example.com/{}/\"/>\n"
        "<link rel=\"replies\" href=\"https://research.example.com/{}/comments\"/>\n"
        "<id>tag:research.example.com,2024:{}</id>\n"
        "<published>2024-05-{:02}T{:02}:00:00Z</published>\n"
        "<updated>2024-05-{:02}T{:02}:30:00.250+02:00</updated>\n"
        "<summary type=\"html\">{}</summary>\n<content type=\"html\">{}{}{}</content>\n"
        "</entry>\n",
        i, i, i, i, 1 + i % 28, i % 24, 1 + i % 28, i % 24, "Short &lt;b&gt;summary&lt;/b&gt;",
        "&lt;p&gt;Body part one.&lt;/p&gt;", "&lt;p&gt;Body part two.&lt;/p&gt;",
        std::string(600, 'x'));
  }
  return out + "</feed>\n";
}

std::string make_json_feed() {
  std::string out =
      "{\"version\":\"https://jsonfeed.org/version/1.1\",\"title\":\"Bench JSON\",\"items\":[";
  for (int i = 0; i < kEntries; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(
        "{{\"id\":\"{}\",\"url\":\"https://json.example.org/{}\",\"title\":\"Item {}\","
        "\"date_published\":\"2024-05-{:02}T10:00:00+00:00\",\"authors\":[{{\"name\":\"A\"}}],"
        "\"content_html\":\"{}{}{}\"}}",
        i, i, i, 1 + i % 28, std::string(400, 'y'), std::string(400, 'z'), i);
  }
  return out + "]}";
}

void run(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    const zelvo::ingest::ParsedFeed feed = zelvo::ingest::parse_feed(body);
    if (feed.entries.size() != kEntries || feed.entries.back().links.empty()) {
      state.SkipWithError("the parsed feed lost entries");
      break;
    }
    benchmark::DoNotOptimize(feed);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
  state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_ParseRss(benchmark::State& state) {
  static const std::string body = make_rss();
  run(state, body);
}
BENCHMARK(BM_ParseRss)->Unit(benchmark::kMillisecond);

void BM_ParseAtom(benchmark::State& state) {
  static const std::string body = make_atom();
  run(state, body);
}
BENCHMARK(BM_ParseAtom)->Unit(benchmark::kMillisecond);

void BM_ParseJsonFeed(benchmark::State& state) {
  static const std::string body = make_json_feed();
  run(state, body);
}
BENCHMARK(BM_ParseJsonFeed)->Unit(benchmark::kMillisecond);

}  // namespace

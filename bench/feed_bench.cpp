// Feed parsing throughput and peak memory over generated feeds shaped like
// real ones (HTML in CDATA or escaped, full-text content, entities, RFC 2822
// or RFC 3339 dates): RSS and Atom of 2,000 and 20,000 entries (about 4.8 and
// 48 MB), the first parse of the large RSS feed alone, and a JSON Feed. Rates are per CPU second of
// the one thread that parses. Each run checks the entry count and the last entry; the 20,000-entry
// runs also measure resident memory around one parse, in feed sizes:
// "peak_x" is the body and the parse at its peak, "result_x" the parsed feed
// alone (the entries' text, close to the feed's size when, as here, nearly
// all of it is content). The run fails when the parse holds more than a
// twentieth of the feed beside the body and the result: its own memory must
// not grow with the feed. The smoke run parses feeds of a hundredth the size.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "ingest/feeds/feed_parser.hpp"
#include "support/smoke_run.hpp"

namespace {

constexpr int kSmall = 2'000;
constexpr int kLarge = 20'000;

// The entries of a feed of `full` entries in this run.
int entries_of(std::int64_t full) {
  return zelvo::bench::sized(static_cast<int>(full), static_cast<int>(full / 100));
}

std::string paragraph(int i) {
  return fmt::format(
      "<p>Researchers observed the loader contacting 203.0.113.{} and "
      "hxxps://c2-{}.example[.]com/gate.php before dropping a second stage. The campaign "
      "exploits CVE-2024-{} in exposed VPN appliances &amp; targets finance.</p>",
      i % 255, i, 1000 + i % 9000);
}

// The same paragraph as Atom's type="html" text carries it.
std::string escaped_paragraph(int i) {
  std::string out;
  for (char c : paragraph(i)) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string make_rss(int entries) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
      "<title>Bench Security News</title>\n<link>https://bench.example.org/</link>\n";
  for (int i = 0; i < entries; ++i) {
    out += fmt::format(
        "<item>\n<title>Threat report {} &ndash; AT&T &amp; partners&nbsp;warn</title>\n"
        "<link>https://bench.example.org/{}/report-{}/</link>\n"
        "<guid isPermaLink=\"false\">bench-{}</guid>\n<dc:creator>Analyst {}</dc:creator>\n"
        "<pubDate>Wed, {:02} May 2024 {:02}:15:30 +0000</pubDate>\n<category>Malware</category>\n"
        "<description><![CDATA[{}]]></description>\n"
        "<content:encoded><![CDATA[{}{}{}{}{}{}{}{}]]></content:encoded>\n</item>\n",
        i, 2024, i, i, i % 17, 1 + i % 28, i % 24, paragraph(i), paragraph(i + 1), paragraph(i + 2),
        paragraph(i + 3), paragraph(i + 4), paragraph(i + 5), paragraph(i + 6), paragraph(i + 7),
        paragraph(i + 8));
  }
  return out + "</channel>\n</rss>\n";
}

std::string make_atom(int entries) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<title>Bench Research</title>\n"
      "<author><name>Bench Team</name></author>\n";
  for (int i = 0; i < entries; ++i) {
    out += fmt::format(
        "<entry>\n<title type=\"html\">Campaign {} analysis</title>\n"
        "<link rel=\"alternate\" href=\"https://research.example.com/{}/\"/>\n"
        "<link rel=\"replies\" href=\"https://research.example.com/{}/comments\"/>\n"
        "<id>tag:research.example.com,2024:{}</id>\n"
        "<published>2024-05-{:02}T{:02}:00:00Z</published>\n"
        "<updated>2024-05-{:02}T{:02}:30:00.250+02:00</updated>\n"
        "<summary type=\"html\">Short &lt;b&gt;summary&lt;/b&gt; of campaign {}</summary>\n"
        "<content type=\"html\">{}{}{}{}{}{}{}{}</content>\n</entry>\n",
        i, i, i, i, 1 + i % 28, i % 24, 1 + i % 28, i % 24, i, escaped_paragraph(i),
        escaped_paragraph(i + 1), escaped_paragraph(i + 2), escaped_paragraph(i + 3),
        escaped_paragraph(i + 4), escaped_paragraph(i + 5), escaped_paragraph(i + 6),
        escaped_paragraph(i + 7));
  }
  return out + "</feed>\n";
}

std::string make_json_feed(int entries) {
  std::string out =
      "{\"version\":\"https://jsonfeed.org/version/1.1\",\"title\":\"Bench JSON\",\"items\":[";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(
        "{{\"id\":\"{}\",\"url\":\"https://json.example.org/{}\",\"title\":\"Item {}\","
        "\"date_published\":\"2024-05-{:02}T10:00:00+00:00\",\"authors\":[{{\"name\":\"A\"}}],"
        "\"content_html\":\"{}{}{}\"}}",
        i, i, i, 1 + i % 28, std::string(400, 'y'), std::string(400, 'z'), i);
  }
  return out + "]}";
}

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::optional<double> status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024.0;
  }
  return std::nullopt;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool reset_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

struct MemoryUse {
  double peak;    // the body and one parse at the parse's peak, in body sizes
  double result;  // the parsed feed alone, in body sizes
};

// Resident memory around one parse: what the process held beside the body
// before it is left out.
std::optional<MemoryUse> measure_memory(const std::string& body) {
  malloc_trim(0);
  const auto before = status_bytes("VmRSS");
  if (!before || !reset_peak_memory()) return std::nullopt;
  const zelvo::ingest::ParsedFeed feed = zelvo::ingest::parse_feed(body);
  benchmark::DoNotOptimize(feed);
  const auto after = status_bytes("VmRSS");
  const auto peak = status_bytes("VmHWM");
  if (!after || !peak) return std::nullopt;
  const double size = static_cast<double>(body.size());
  return MemoryUse{(*peak - *before + size) / size, (*after - *before) / size};
}

bool parsed_whole(const zelvo::ingest::ParsedFeed& feed, int entries) {
  return feed.entries.size() == static_cast<std::size_t>(entries) &&
         !feed.entries.back().links.empty() && feed.entries.back().content &&
         feed.entries.back().published;
}

// `full` is the entry count of a real run; `entries` those of `body`.
void run(benchmark::State& state, const std::string& body, std::int64_t full, int entries) {
  if (full >= kLarge) {
    if (const auto memory = measure_memory(body)) {
      state.counters["peak_x"] = memory->peak;
      state.counters["result_x"] = memory->result;
#ifndef __SANITIZE_ADDRESS__
      // Beside the body and the entries it returns, the parse holds about
      // one entry's worth: nothing that grows with the feed.
      if (!zelvo::bench::smoke_run() && memory->peak - memory->result - 1.0 > 0.05) {
        state.SkipWithError(
            fmt::format("the parse holds {:.2f} feed sizes beside the body and its result",
                        memory->peak - memory->result - 1.0)
                .c_str());
        return;
      }
#endif
    }
  }
  for (auto _ : state) {
    const zelvo::ingest::ParsedFeed feed = zelvo::ingest::parse_feed(body);
    if (!parsed_whole(feed, entries)) {
      state.SkipWithError("the parsed feed lost entries or fields");
      break;
    }
    benchmark::DoNotOptimize(feed);
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
  state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_ParseRss(benchmark::State& state) {
  const int entries = entries_of(state.range(0));
  const std::string body = make_rss(entries);
  run(state, body, state.range(0), entries);
}
BENCHMARK(BM_ParseRss)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

void BM_ParseAtom(benchmark::State& state) {
  const int entries = entries_of(state.range(0));
  const std::string body = make_atom(entries);
  run(state, body, state.range(0), entries);
}
BENCHMARK(BM_ParseAtom)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

// One parse only: in a process of its own, the first parse a run makes.
void BM_FirstParseRss(benchmark::State& state) {
  const int entries = entries_of(kLarge);
  const std::string body = make_rss(entries);
  for (auto _ : state) {
    const zelvo::ingest::ParsedFeed feed = zelvo::ingest::parse_feed(body);
    if (!parsed_whole(feed, entries)) state.SkipWithError("the parsed feed lost entries or fields");
    benchmark::DoNotOptimize(feed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_FirstParseRss)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ParseJsonFeed(benchmark::State& state) {
  const int entries = entries_of(state.range(0));
  const std::string body = make_json_feed(entries);
  for (auto _ : state) {
    const zelvo::ingest::ParsedFeed feed = zelvo::ingest::parse_feed(body);
    if (feed.entries.size() != static_cast<std::size_t>(entries)) {
      state.SkipWithError("the parsed feed lost entries");
      break;
    }
    benchmark::DoNotOptimize(feed);
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ParseJsonFeed)->Arg(4'000)->Unit(benchmark::kMillisecond);

}  // namespace

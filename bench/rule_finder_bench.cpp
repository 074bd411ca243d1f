// Detection-rule finder over generated article texts: a long report with
// rules of the three kinds among prose (written as Markdown, and as the page
// main text gives them from code blocks), and two hostile pages (many rule
// headers whose parentheses never close; many "detection:" lines). Each run
// checks the rules found.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "extract/detection_rules.hpp"

namespace {

constexpr int kSections = 200;

// kSections sections written by `section`, in which {0} stands for the
// section number and {1} for its Snort sid.
std::string make_sections(std::string_view section) {
  std::string out;
  for (int i = 0; i < kSections; ++i) out += fmt::format(fmt::runtime(section), i, 1000000 + i);
  return out;
}

std::string make_report() {
  return make_sections(
      "Section {0}. The loader contacts its server every 300 seconds and stores its "
      "configuration in the registry. Analysts saw the same rule of thumb again: patch.\n\n"
      "rule Loader_{0}\n{{\n    strings:\n        $s1 = \"cfg{0}\"\n    condition:\n"
      "        $s1\n}}\n\n"
      "```yaml\ntitle: Loader task {0}\nlogsource:\n  product: windows\ndetection:\n"
      "  selection:\n    CommandLine|contains: 'task{0}'\n  condition: selection\n```\n\n"
      "alert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"Loader beacon {0}\";\n"
      "  content:\"|17 03 03|\"; sid:{1}; rev:1;)\n\n");
}

// The same rules as the page main text gives them from code blocks: blocks
// one blank line apart, rules indented by four spaces, Sigma unfenced and
// followed by the next block, an indicator list.
std::string make_code_block_report() {
  return make_sections(
      "Section {0}. The loader contacts its server every 300 seconds and stores its "
      "configuration in the registry: the rules below find it.\n\n"
      "rule Loader_{0}\n{{\n    meta:\n        author = \"lab\"\n    strings:\n"
      "        $a = \"cfg{0}\"\n    condition:\n        $a\n}}\n\n"
      "title: Loader task {0}\nstatus: test\nlogsource:\n    product: windows\ndetection:\n"
      "    selection:\n        CommandLine|contains: 'task{0}'\n    condition: selection\n"
      "level: high\n\n"
      "alert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"Loader beacon {0}\"; "
      "content:\"|17 03 03|\"; sid:{1}; rev:1;)\n\n"
      "185.220.101.{0}\n185.220.102.{0}\n\n");
}

std::string make_unclosed_snort_page() {
  std::string out;
  for (int i = 0; i < 50000; ++i) out += "alert tcp any any -> any any (msg:\"open\";\n";
  return out + "alert tcp any any -> any 80 (msg:\"closed\"; sid:1;)\n";
}

std::string make_detection_lines_page() {
  std::string out;
  // Each detection line sits in its own mapping, so every window is valid
  // YAML without repeated keys and must be parsed whole.
  for (int i = 0; i < 10000; ++i) {
    out += fmt::format("k{}:\n  detection: {{a: {}, b: c, d: e}}\n", i, i);
  }
  return out;
}

void run(benchmark::State& state, const std::string& text, std::size_t expected) {
  for (auto _ : state) {
    const auto found = zelvo::extract::find_detection_artifacts(text);
    if (found.size() != expected) {
      state.SkipWithError(
          fmt::format("found {} rules, expected {}", found.size(), expected).c_str());
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_FindRulesInReport(benchmark::State& state) {
  static const std::string text = make_report();
  run(state, text, 3 * kSections);
}
BENCHMARK(BM_FindRulesInReport)->Unit(benchmark::kMillisecond);

void BM_FindRulesInCodeBlockText(benchmark::State& state) {
  static const std::string text = make_code_block_report();
  run(state, text, 3 * kSections);
}
BENCHMARK(BM_FindRulesInCodeBlockText)->Unit(benchmark::kMillisecond);

void BM_UnclosedSnortHeaders(benchmark::State& state) {
  static const std::string text = make_unclosed_snort_page();
  run(state, text, 1);
}
BENCHMARK(BM_UnclosedSnortHeaders)->Unit(benchmark::kMillisecond);

void BM_ManyDetectionLines(benchmark::State& state) {
  static const std::string text = make_detection_lines_page();
  run(state, text, 0);
}
BENCHMARK(BM_ManyDetectionLines)->Unit(benchmark::kMillisecond);

}  // namespace

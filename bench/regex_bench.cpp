// Throughput of the regex layer on a generated threat-report article.
//
// The article mixes English prose with Cyrillic and CJK words, dates,
// version numbers, MD5 digests and private addresses (near misses), and a
// known number of public IPv4 addresses, URLs and SHA-256 digests, so every
// benchmark can check its match count.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstddef>
#include <random>
#include <string>

#include "common/regex/regex.hpp"

namespace {

// The loop stops once the text reaches this size, so the article ends up to one round longer.
constexpr std::size_t kArticleBytes = 400 * 1024;

// The counts are tallied while the text is generated, so each benchmark's expected match count
// agrees with the text.
struct Article {
  std::string text;
  std::size_t ipv4 = 0;
  std::size_t urls = 0;
  std::size_t sha256 = 0;
};

std::string hex_digits(std::mt19937& rng, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += kHex[rng() % 16];
  return out;
}

// Each round adds 60 words, then one of six insertions chosen by rng() % 6. Only cases 0 to 2 are
// counted. The near misses in cases 3 and 4 must not match: 32-digit MD5s, three-part versions,
// and 10.0.N.x addresses ending in a letter.
Article make_article() {
  static const char* const kWords[] = {"the",         "threat",
                                       "actor",       "deployed",
                                       "a",           "loader",
                                       "that",        "contacts",
                                       "its",         "command",
                                       "server",      "over",
                                       "HTTPS",       "and",
                                       "drops",       "second-stage",
                                       "payloads",    "campaign",
                                       "targeted",    "финансовые",
                                       "организации", "злоумышленники",
                                       "攻撃者",      "マルウェア",
                                       "in",          "phishing",
                                       "emails",      "with",
                                       "malicious",   "Office",
                                       "documents",   "(macro)",
                                       "persistence", "via",
                                       "scheduled",   "tasks;",
                                       "see",         "Figure",
                                       "below.",      "Researchers",
                                       "observed",    "données"};
  // A fixed seed keeps the article and its counts the same on every run.
  std::mt19937 rng(20240501);
  Article article;
  while (article.text.size() < kArticleBytes) {
    for (int i = 0; i < 60; ++i) {
      article.text += kWords[rng() % std::size(kWords)];
      article.text += ' ';
    }
    switch (rng() % 6) {
      case 0:
        // The first octet is 45 and the last is 1 to 254, so every inserted address is a dotted
        // quad the IPv4 pattern accepts.
        article.text += "C2 at 45." + std::to_string(rng() % 256) + '.' +
                        std::to_string(rng() % 256) + '.' + std::to_string(1 + rng() % 254) + ", ";
        ++article.ipv4;
        break;
      case 1:
        // The angle brackets end the match, because the URL pattern excludes '>'. BM_ReplaceTags
        // relies on these brackets to remove every URL.
        article.text += "payload <https://cdn" + std::to_string(rng() % 100) +
                        ".example-bad.com/dl/" + hex_digits(rng, 8) +
                        "/stage2.bin?id=" + std::to_string(rng()) + ">, ";
        ++article.urls;
        break;
      case 2:
        article.text += "SHA-256 " + hex_digits(rng, 64) + ", ";
        ++article.sha256;
        break;
      case 3:
        // 32 hex digits, so the 64-digit pattern cannot match it.
        article.text += "MD5 " + hex_digits(rng, 32) + " (version 2.4.1, 2024-05-01), ";
        break;
      case 4:
        article.text += "internal host 10.0." + std::to_string(rng() % 256) + ".x and v1.2.3 ";
        break;
      default:
        article.text += "\n\n";
    }
  }
  return article;
}

const Article& article() {
  static const Article generated = make_article();
  return generated;
}

// Runs `pass(article text)` once per iteration; `pass` returns false when its
// result is wrong, which ends the benchmark with an error.
template <typename Pass>
void run_over_article(benchmark::State& state, Pass&& pass) {
  const std::string& text = article().text;
  for (auto _ : state) {
    if (!pass(text)) {
      state.SkipWithError("unexpected result");
      break;
    }
  }
  // Throughput is iterations times the article size, counted even when a check failed and the loop
  // broke early.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void run_count(benchmark::State& state, const zelvo::Regex& regex, std::size_t expected) {
  run_over_article(state, [&](const std::string& text) {
    const std::size_t count = regex.count_matches(text);
    // Keeps the compiler from discarding the count.
    benchmark::DoNotOptimize(count);
    return count == expected;
  });
  // kAvgThreads divides the summed per-thread values by the thread count, so the four-thread run
  // still reports the expected count.
  state.counters["matches"] =
      benchmark::Counter(static_cast<double>(expected), benchmark::Counter::kAvgThreads);
}

void BM_Ipv4(benchmark::State& state) {
  static const zelvo::Regex ipv4{
      R"(\b(?:(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\.){3}(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\b)"};
  // Private addresses of the form 10.0.N.x are not dotted quads.
  run_count(state, ipv4, article().ipv4);
}
BENCHMARK(BM_Ipv4);

void BM_Url(benchmark::State& state) {
  static const zelvo::Regex url{R"(\bhttps?://[^\s"'<>]+)"};
  run_count(state, url, article().urls);
}
BENCHMARK(BM_Url);

void BM_Sha256(benchmark::State& state) {
  static const zelvo::Regex sha256{R"(\b[a-fA-F0-9]{64}\b)"};
  run_count(state, sha256, article().sha256);
}
BENCHMARK(BM_Sha256);
// Four threads share one static Regex; real time is used because CPU time would add up over the
// threads.
BENCHMARK(BM_Sha256)->Threads(4)->UseRealTime();

// Collecting Match objects instead of counting them.
void BM_Sha256FindAll(benchmark::State& state) {
  static const zelvo::Regex sha256{R"(\b[a-fA-F0-9]{64}\b)"};
  run_over_article(state, [](const std::string& text) {
    const std::vector<zelvo::Match> matches = sha256.find_all(text);
    return matches.size() == article().sha256 && matches.front().text().size() == 64;
  });
}
BENCHMARK(BM_Sha256FindAll);

void BM_ReplaceTags(benchmark::State& state) {
  // (?is) makes the match case-insensitive and lets '.' match newlines. Each tag, from '<' to the
  // next '>', becomes a space.
  static const zelvo::Regex any_tag{R"((?is)<[^>]+>)"};
  run_over_article(state, [](const std::string& text) {
    // Every URL of the article stands in angle brackets.
    return any_tag.replace_all(text, " ").find("https://") == std::string::npos;
  });
}
BENCHMARK(BM_ReplaceTags);

// Per-call cost on short subjects: the layer reuses per-thread match data...
void BM_ShortIsMatch(benchmark::State& state) {
  // Anchored at both ends; (?i) lets the lowercase subject match.
  static const zelvo::Regex cve{R"((?i)^CVE-\d{4}-\d{4,7}$)"};
  for (auto _ : state) {
    const bool matched = cve.is_match("cve-2024-12345");
    if (!matched) {
      state.SkipWithError("no match");
      break;
    }
  }
}
BENCHMARK(BM_ShortIsMatch);

// ...compared with allocating match data for every call.
void BM_ShortMatchDataPerCall(benchmark::State& state) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  const char pattern[] = R"((?i)^CVE-\d{4}-\d{4,7}$)";
  // Compiled with the same UTF flags as the layer, so the two short-subject benchmarks differ only
  // in how match data is obtained.
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                    PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  // If JIT compilation fails, pcre2_match falls back to the interpreter, and the timing then
  // includes that path.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  const char subject[] = "cve-2024-12345";
  for (auto _ : state) {
    // Creating and freeing match data inside the timed loop is the cost this benchmark measures.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    // sizeof subject - 1 leaves out the terminating NUL.
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject), sizeof subject - 1, 0,
                               0, data, nullptr);
    pcre2_match_data_free(data);
    // A negative rc means no match or an error; 0 would mean the match data had too few slots.
    if (rc <= 0) {
      state.SkipWithError("no match");
      break;
    }
  }
  pcre2_code_free(code);
}
BENCHMARK(BM_ShortMatchDataPerCall);

}  // namespace

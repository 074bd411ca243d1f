// Free-text indicator extraction: bytes per second over a corpus of security
// articles with defanged indicators, links and page furniture, and over
// inputs built to make a careless matcher slow. Every run checks the number
// of indicators found, so a fast but wrong change fails.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "extract/refang.hpp"
#include "extract/text_iocs.hpp"

namespace {

using zelvo::db::Connection;

constexpr int kArticleCount = 120;
constexpr const char* kNow = "2024-05-01T10:00:00+00:00";

const char* const kWords[] = {
    "the",      "attackers", "used",      "a",        "new",      "loader",  "to",
    "deliver",  "payloads",  "from",      "servers",  "hosted",   "in",      "several",
    "regions",  "and",       "the",       "campaign", "targets",  "finance", "sector",
    "analysts", "observed",  "beaconing", "over",     "HTTPS",    "with",    "encrypted",
    "traffic",  "while",     "operators", "rotated",  "domains",  "every",   "week",
    "version",  "2.1",       "of",        "malware",  "dropped",  "decoy",   "documents",
    "café",     "naïve",     "über",      "facade",   "deadbeef", "added",   "bad",
};

const char* const kFurniture[] = {
    "https://www.securitynews.example/wp-content/themes/news/style.css",
    "https://cdn.securitynews.example/assets/js/app.js",
    "https://schema.org/NewsArticle",
    "https://www.googletagmanager.com/ns.html?id=GTM-ABC123",
    "https://www.securitynews.example/",
    "https://fonts.securitynews.example/fonts/inter.woff2",
    "https://learn.microsoft.com/en-us/windows/security/",
    "192.168.10.24",
    "10.0.0.5",
    "127.0.0.1",
};

std::string hex(std::mt19937& random, int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits; ++i) out += kHex[random() % 16];
  return out;
}

std::string public_address(std::mt19937& random) {
  // First octets outside every filtered range.
  static const int kFirst[] = {23, 45, 62, 91, 104, 141, 185, 193};
  return std::to_string(kFirst[random() % 8]) + "." + std::to_string(random() % 256) + "." +
         std::to_string(random() % 256) + "." + std::to_string(1 + random() % 254);
}

std::string defang(std::string text) {
  std::string out;
  for (char c : text) out += c == '.' ? std::string("[.]") : std::string(1, c);
  return out;
}

std::string sentence(std::mt19937& random) {
  std::string out;
  const int words = 8 + int(random() % 14);
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += kWords[random() % std::size(kWords)];
  }
  return out + ". ";
}

// One indicator that is stored, in one of the forms articles use; returns
// the text and counts it.
std::string stored_indicator(std::mt19937& random, std::size_t& expected) {
  ++expected;
  std::string text;
  switch (random() % 7) {
    case 0:
      return defang(public_address(random));
    case 1:
      return text.append("(").append(public_address(random)).append(")");
    case 2:
      return hex(random, 32);
    case 3:
      return hex(random, 40);
    case 4:
      return hex(random, 64);
    case 5:
      return text.append("hxxps://c2-")
          .append(hex(random, 6))
          .append("[.]example/gate.php?id=")
          .append(hex(random, 8))
          .append(".");
    default:
      return text.append("http://update-")
          .append(hex(random, 4))
          .append(".example/download/setup.exe),");
  }
}

struct Corpus {
  std::vector<std::string> articles;
  std::size_t bytes = 0;
  std::size_t expected = 0;
};

Corpus make_corpus() {
  std::mt19937 random(7);
  Corpus corpus;
  for (int a = 0; a < kArticleCount; ++a) {
    std::string article;
    for (int s = 0; s < 28; ++s) {
      article += sentence(random);
      if (s % 3 == 0) article += stored_indicator(random, corpus.expected) + " ";
      if (s % 4 == 0) article += std::string(kFurniture[random() % std::size(kFurniture)]) + " ";
      if (s % 7 == 0) article += "\n\n";
    }
    corpus.bytes += article.size();
    corpus.articles.push_back(std::move(article));
  }
  return corpus;
}

const Corpus& corpus() {
  static const Corpus built = make_corpus();
  return built;
}

Connection database_with_items(int items) {
  Connection conn = Connection::open(":memory:");
  zelvo::db::ensure_schema(conn);
  zelvo::db::Statement insert = conn.prepare(
      "INSERT INTO items(id, source, source_url, item_url) VALUES (?1, 'bench', 'x', ?2)");
  for (int id = 1; id <= items; ++id) {
    insert.reset();
    insert.bind_all(id, "https://news.example/" + std::to_string(id));
    insert.run();
  }
  return conn;
}

void fail(benchmark::State& state, std::size_t got, std::size_t expected) {
  state.SkipWithError(
      ("wrong count " + std::to_string(got) + ", expected " + std::to_string(expected)).c_str());
  std::fprintf(stderr, "wrong count %zu, expected %zu\n", got, expected);
  std::exit(1);
}

// The whole step as ingestion runs it: each article in its own transaction.
void BM_ExtractAndStoreArticles(benchmark::State& state) {
  const Corpus& input = corpus();
  Connection conn = database_with_items(kArticleCount);
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < input.articles.size(); ++i) {
      zelvo::db::Transaction transaction(conn);
      total += zelvo::extract::extract_and_store_iocs(conn, std::int64_t(i + 1), input.articles[i],
                                                      kNow);
      transaction.commit();
    }
    if (total != input.expected) fail(state, total, input.expected);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * input.bytes));
}
BENCHMARK(BM_ExtractAndStoreArticles)->Unit(benchmark::kMillisecond);

// Refanging and matching alone, without the inserts.
void BM_FindIocsInArticles(benchmark::State& state) {
  const Corpus& input = corpus();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string& article : input.articles) {
      std::string storage;
      total +=
          zelvo::extract::find_text_iocs(zelvo::extract::refang_free_text(article, storage)).size();
    }
    if (total != input.expected) fail(state, total, input.expected);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * input.bytes));
}
BENCHMARK(BM_FindIocsInArticles)->Unit(benchmark::kMillisecond);

// Inputs that make backtracking or rescanning matchers slow; each ends with
// one public address so that the check sees the scan reach the end.
std::string digits_and_dots() {
  std::string line;
  while (line.size() < (1 << 20)) line += "1234.5678.90123.4567.";
  return line + "8.8.8.8";
}

std::string long_word() { return std::string(20000, 'A') + ". 8.8.8.8"; }

std::string label_run() {
  std::string line;
  while (line.size() < (1 << 20)) line += "label.";
  return line + " 8.8.8.8";
}

void run_adversarial(benchmark::State& state, const std::string& text) {
  Connection conn = database_with_items(1);
  for (auto _ : state) {
    const std::size_t count = zelvo::extract::extract_and_store_iocs(conn, 1, text, kNow);
    if (count != 1) fail(state, count, 1);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

void BM_AdversarialDigitsAndDots(benchmark::State& state) {
  run_adversarial(state, digits_and_dots());
}
BENCHMARK(BM_AdversarialDigitsAndDots)->Unit(benchmark::kMillisecond);

void BM_AdversarialLongWord(benchmark::State& state) { run_adversarial(state, long_word()); }
BENCHMARK(BM_AdversarialLongWord)->Unit(benchmark::kMicrosecond);

void BM_AdversarialLabelRun(benchmark::State& state) { run_adversarial(state, label_run()); }
BENCHMARK(BM_AdversarialLabelRun)->Unit(benchmark::kMillisecond);

}  // namespace

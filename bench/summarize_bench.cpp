// Generic summaries: summaries per second over articles of about 10, 45 and
// 100 KB with a title line, byline, share line and date line before twenty-odd paragraphs.
// Each article is built together with the summary expected of it (its second
// to eighth lead sentences), and every run checks the result.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "summarize/summarize_text.hpp"

namespace {

constexpr int kArticles = 32;

// Report prose: lower-case words, some with accents, one decimal number.
constexpr std::string_view kVocabulary =
    "ransomware crews leased initial access from brokers who sold stolen vpn credentials "
    "through private forums while defenders tracked lateral movement across domain "
    "controllers and backup servers using signed drivers to disable endpoint sensors "
    "before exfiltrating archives to cloud storage over port 443 with version 2.4 of "
    "the tooling déjà vu naïve café coördinated";

struct Article {
  std::string title;
  std::string text;
  std::string expected;
};

std::vector<std::string_view> vocabulary() {
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start < kVocabulary.size();) {
    const std::size_t end = std::min(kVocabulary.find(' ', start), kVocabulary.size());
    out.push_back(kVocabulary.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// `count` words drawn from the vocabulary, separated by spaces.
std::string draw(std::mt19937& random, int count) {
  static const std::vector<std::string_view> kTerms = vocabulary();
  std::string out;
  for (int i = 0; i < count; ++i) {
    out.append(i ? " " : "").append(kTerms[random() % kTerms.size()]);
  }
  return out;
}

Article make_article(std::mt19937& random, int index, std::size_t article_bytes) {
  Article article;
  article.title = "Loader campaign " + std::to_string(index) + " hits the finance sector";
  article.text =
      article.title + "\nBy Jane Doe\nShare on Twitter\n12/05/2024 \u2013 in Research\n\n";
  std::vector<std::string> leads;
  for (int paragraph = 0; article.text.size() < article_bytes; ++paragraph) {
    const std::string lead = "Analysts " + draw(random, 10 + int(random() % 10)) + " in wave " +
                             std::to_string(paragraph) + ".";
    leads.push_back(lead);
    article.text += lead;
    for (int i = 0; i < 4; ++i) {
      article.text +=
          " The " + draw(random, 8 + int(random() % 12)) + ", e.g. " + draw(random, 3) + ".";
    }
    article.text += "\n\n";
  }
  for (std::size_t i = 1; i < 8; ++i) {
    article.expected += (i > 1 ? " " : "") + leads[i];
  }
  return article;
}

std::vector<Article> make_articles(std::size_t article_bytes) {
  std::mt19937 random(42);
  std::vector<Article> articles;
  for (int i = 0; i < kArticles; ++i) articles.push_back(make_article(random, i, article_bytes));
  return articles;
}

// The argument is the article size in KB.
void BM_SummarizeArticle(benchmark::State& state) {
  const std::vector<Article> articles =
      make_articles(static_cast<std::size_t>(state.range(0)) << 10);
  const zelvo::summarize::SummaryOptions options;
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Article& article = articles[next];
    next = (next + 1) % articles.size();
    const std::string summary =
        zelvo::summarize::summarize_text(article.title, article.text, options);
    if (summary != article.expected) {
      std::fprintf(stderr, "unexpected summary:\n%s\nexpected:\n%s\n", summary.c_str(),
                   article.expected.c_str());
      std::abort();
    }
    bytes += article.text.size();
    benchmark::DoNotOptimize(summary.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SummarizeArticle)->Arg(10)->Arg(45)->Arg(100);

}  // namespace

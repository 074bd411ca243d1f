// Article pages turned into text per second: the regex-based main-text
// extractor (page and section mode), the key-section extractor, the CSS
// container selection and the page metadata, over a generated page shaped
// like a real article (head with scripts and metas, navigation, ~120 KB).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/url/url.hpp"
#include "ingest/article/article_selection.hpp"
#include "ingest/article/main_text.hpp"
#include "ingest/article/page_metadata.hpp"
#include "summarize/key_section.hpp"

namespace {

// Every paragraph rotates through these four sentences, and the summary holds them in order, so
// each check can look for "The actor sends" where a paragraph or the summary should begin.
const char* const kSentences[] = {
    "The actor sends invoices that carry a malicious script to finance staff.",
    "Once opened, the script downloads a loader from a cloud storage bucket.",
    "The loader decrypts its configuration with a single-byte key and contacts its server.",
    "Defenders should block the listed domains and hunt for the scheduled task it creates.",
};

// With `with_summary` an "Executive Summary" paragraph precedes the body. The body has 300
// paragraphs, with a heading every 20 (Section 0 to Section 14), after 20 inline scripts and 200
// navigation links that the extractors must leave out.
std::string article_page(bool with_summary) {
  std::string page =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta property=\"og:title\" content=\"Loader campaign targets finance\">"
      "<meta name=\"author\" content=\"Research Team\">"
      "<meta property=\"article:published_time\" content=\"2024-05-01T10:00:00+02:00\">"
      "<link rel=\"stylesheet\" href=\"/site.css\">";
  for (int i = 0; i < 20; ++i) {
    page += "<script>window.webData = {\"id\": " + std::to_string(i) +
            ", \"clientlibs\": \"/etc/clientlibs/site.js\"};</script>";
  }
  page += "<style>body { margin: 0 } .nav a { color: #333 }</style></head><body>";
  page += "<nav><ul>";
  // These links sit outside the article container, so their "Topic" text must not lead any result.
  for (int i = 0; i < 200; ++i) {
    page += "<li><a href=\"/topic/" + std::to_string(i) + "\">Topic</a></li>";
  }
  page += "</ul></nav><article class=\"post\"><div class=\"entry-content\">";
  if (with_summary) {
    page += "<h2><strong>Executive Summary</strong></h2><p>";
    for (const char* sentence : kSentences) page += std::string(sentence) + " ";
    page += "</p>\n";
  }
  // Paragraph i begins with kSentences[i % 4]. For example, i = 1 gives sentences 1, 2, 3, 0,
  // while paragraph 0 begins with "The actor sends" right after the "Section 0" heading.
  for (int i = 0; i < 300; ++i) {
    if (i % 20 == 0) page += "<h2>Section " + std::to_string(i / 20) + "</h2>";
    page += "<p>";
    for (int s = 0; s < 4; ++s) page += std::string(kSentences[(i + s) % 4]) + " ";
    page += "</p>\n";
  }
  page += "</div></article><footer><!-- footer --><p>Copyright</p></footer></body></html>";
  return page;
}

// Runs `extract` over `page`, checking every result, and reports bytes per second.
template <class Extract, class Check>
void measure(benchmark::State& state, const std::string& page, Extract extract, Check check,
             const char* what) {
  // A wrong result ends the whole process with exit status 1, so no timing is reported for a
  // broken extractor.
  for (auto _ : state) {
    const auto result = extract(page);
    if (!check(result)) {
      std::fprintf(stderr, "article_text_bench: wrong result: %s\n", what);
      std::exit(1);
    }
    benchmark::DoNotOptimize(result);
  }
  // Throughput counts the input page's bytes, not the size of the extracted text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_MainTextPageMode(benchmark::State& state) {
  // Without a summary, the text should open with the first heading, a blank line, then the first
  // paragraph.
  measure(
      state, article_page(false), zelvo::ingest::extract_main_text,
      [](const std::string& text) { return text.starts_with("Section 0\n\nThe actor sends"); },
      "page mode");
}
BENCHMARK(BM_MainTextPageMode);

void BM_MainTextSectionMode(benchmark::State& state) {
  measure(
      state, article_page(true), zelvo::ingest::extract_main_text,
      [](const std::string& text) {
        // The 1500-character bound fails if the extractor returns the whole body instead of the
        // summary section, which alone is about 320 characters.
        return text.starts_with("The actor sends") && text.size() <= 1500;
      },
      "section mode");
}
BENCHMARK(BM_MainTextSectionMode);

void BM_KeySection(benchmark::State& state) {
  measure(
      state, article_page(true), zelvo::extract_key_section,
      [](const std::optional<std::string>& section) {
        // An empty optional, meaning no key section was found, fails the check.
        return section && section->starts_with("The actor sends");
      },
      "key section");
}
BENCHMARK(BM_KeySection);

void BM_SelectArticleText(benchmark::State& state) {
  // The URL is parsed once, before timing, and the lambda below captures it by reference.
  const auto url = *zelvo::Url::parse("https://news.example.com/loader/");
  measure(
      state, article_page(false),
      [&](const std::string& page) { return zelvo::ingest::select_article_text(url, page); },
      [](const std::string& text) { return text.starts_with("Section 0\nThe actor sends"); },
      "container text");
}
BENCHMARK(BM_SelectArticleText);

void BM_PageMetadata(benchmark::State& state) {
  measure(
      state, article_page(false), zelvo::ingest::extract_page_metadata,
      [](const zelvo::ingest::PageMetadata& metadata) {
        // The title comes from the og:title meta tag, and `published` must be set from
        // article:published_time.
        return metadata.title == "Loader campaign targets finance" && metadata.published;
      },
      "metadata");
}
BENCHMARK(BM_PageMetadata);

}  // namespace

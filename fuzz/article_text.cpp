// Fuzz target: the text of a fetched page, both ways an entry's page is read:
// the main text of the whole page and the article container chosen by
// selectors (on the themed news host, whose own rule is tried first).

#include "common/url/url.hpp"
#include "fuzz_input.hpp"
#include "ingest/article/article_selection.hpp"
#include "summarize/main_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelvo::Url page = *zelvo::Url::parse("https://news.example/2024/05/article");
  const std::string_view html = zelvo::fuzz::as_text(data, size);
  (void)zelvo::summarize::html_to_main_text(html);
  (void)zelvo::ingest::select_article_text(page, html, "news.example");
  return 0;
}

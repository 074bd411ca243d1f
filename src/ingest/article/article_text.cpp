/*
 * Builds the stored text of a feed entry in up to three steps: CSS selection or the main-text
 * fallback, a second selection for the themed news host, then vendor-blog extraction. Each step
 * replaces the ArticleText built so far, keeping text, side text and reader text together, so that
 * searched() reads a reader text that belongs to the stored text.
 */
#include "ingest/article/article_text.hpp"

#include "common/text/text.hpp"
#include "ingest/article/article_selection.hpp"
#include "ingest/article/vendor_article.hpp"
#include "ingest/article/vendor_hosts.hpp"
#include "ingest/fetch/ingest_settings.hpp"
#include "summarize/main_text.hpp"

namespace zelvo::ingest {

std::string ArticleText::searched() const {
  // A reader text, when present, stands in for the stored text; the side text follows after a
  // blank line, and an empty side text returns the read text alone.
  const std::string& read = reader_text ? *reader_text : text;
  if (side_text.empty()) return read;
  std::string both;
  both.reserve(read.size() + 2 + side_text.size());
  both += read;
  both += "\n\n";
  both += side_text;
  return both;
}

namespace {

ArticleText selected_or_main_text(const ArticleTextInput& input) {
  if (input.link) {
    SelectedArticle selected = select_article(*input.link, input.page_html);
    // A selected text under MIN_ARTICLE_WORDS words, or a link that failed to parse, falls through
    // to the main text of the whole page.
    if (text::word_count_up_to(selected.text, MIN_ARTICLE_WORDS) >= MIN_ARTICLE_WORDS) {
      return {.text = std::move(selected.text),
              .side_text = std::move(selected.side_text),
              .reader_text = std::move(selected.reader_text)};
    }
  }
  summarize::MainText main = summarize::html_to_main_text_and_side(input.page_html);
  return {.text = std::move(main.text),
          .side_text = std::move(main.side_text),
          .reader_text = std::move(main.reader_text)};
}

}  // namespace

ArticleText build_article_text(const ArticleTextInput& input) {
  ArticleText article = selected_or_main_text(input);
  if (input.link == nullptr) return article;
  // The second pass accepts any non-blank selected text, even one under 60 words, overriding the
  // main-text fallback chosen above.
  if (input.selector_second_pass && input.link->hostname() == ingest_hosts().themed_news_host) {
    SelectedArticle candidate = select_article(*input.link, input.page_html);
    if (!text::trim(candidate.text).empty()) {
      article = {.text = std::move(candidate.text),
                 .side_text = std::move(candidate.side_text),
                 .reader_text = std::move(candidate.reader_text)};
    }
  }
  if (input.link->host() && is_vendor_blog_host(*input.link)) {
    // Remembered only when a reader text exists, since only then is there one to drop afterwards.
    const std::optional<std::string> given =
        article.reader_text ? article.text : std::optional<std::string>();
    article.text =
        extract_article(std::move(article.text), input.client, *input.link, input.page_html);
    // A text the vendor step replaced is read as it is stored.
    if (given && *given != article.text) article.reader_text.reset();
  }
  return article;
}

}  // namespace zelvo::ingest

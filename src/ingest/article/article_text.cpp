#include "ingest/article/article_text.hpp"

#include "common/text/text.hpp"
#include "ingest/article/article_selection.hpp"
#include "ingest/article/vendor_article.hpp"
#include "ingest/article/vendor_hosts.hpp"
#include "ingest/fetch/ingest_settings.hpp"
#include "summarize/main_text.hpp"

namespace zelvo::ingest {

std::string build_article_text(const ArticleTextInput& input) {
  std::string text = input.link ? select_article_text(*input.link, input.page_html)
                                : summarize::html_to_main_text(input.page_html);
  if (text::word_count_up_to(text, MIN_ARTICLE_WORDS) < MIN_ARTICLE_WORDS) {
    text = summarize::html_to_main_text(input.page_html);
  }
  if (input.link == nullptr) return text;
  if (input.selector_second_pass && input.link->hostname() == ingest_hosts().themed_news_host) {
    std::string candidate = select_article_text(*input.link, input.page_html);
    if (!text::trim(candidate).empty()) text = std::move(candidate);
  }
  if (input.link->host() && is_vendor_blog_host(*input.link)) {
    text = extract_article(std::move(text), input.client, *input.link, input.page_html);
  }
  return text;
}

}  // namespace zelvo::ingest

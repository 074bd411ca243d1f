#pragma once
// The text stored for a feed entry, built from its fetched page.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/http/http_client.hpp"
#include "common/url/url.hpp"

namespace zelvo::ingest {

// A selected article text with fewer words than this is replaced by the
// page's main text.
inline constexpr std::size_t MIN_ARTICLE_WORDS = 60;

struct ArticleTextInput {
  const http::Client& client;  // for the vendor step's AMP fetches
  const Url* link;             // the entry's link, nullptr when it does not parse
  std::string_view page_html;  // empty after a failed fetch
  // The windowed task's second look at the themed news site's article body.
  bool selector_second_pass = false;
};

// The selected article text (select_article_text) when the link parses,
// replaced by html_to_main_text when it has fewer than MIN_ARTICLE_WORDS
// words; for the themed news host (second pass only) a non-blank selected
// text wins again; pages of the vendor's domain then go through
// extract_article.
std::string build_article_text(const ArticleTextInput& input);

}  // namespace zelvo::ingest

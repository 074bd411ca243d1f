#pragma once
// The text stored for a feed entry, built from its fetched page.

#include <cstddef>
#include <optional>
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

// The text stored for an entry, and the side text of the container it came
// from (code blocks, table cells and quotations, html::side_text), which the
// rule finder and the indicator search read after it but which is not stored.
struct ArticleText {
  std::string text;
  std::string side_text;
  // What the finders read in place of the text: the page's main text as a
  // reader sees it, when the text is the main text and holds page code,
  // players, JSON data or code blocks, whose lines the side text keeps
  // (summarize::MainText); the whole page's text beside its code in lines,
  // when the text is the whole page (SelectedArticle).
  std::optional<std::string> reader_text{};

  // The text the rule finder and the indicator search read: the stored text
  // (as a reader sees it, when that differs), then the side text.
  std::string searched() const;
};

// The selected article text (select_article) when the link parses, replaced
// by html_to_main_text when it has fewer than MIN_ARTICLE_WORDS words; for
// the themed news host (second pass only) a non-blank selected text wins
// again; pages of the vendor's domain then go through extract_article (the
// side text of the chosen container stays).
ArticleText build_article_text(const ArticleTextInput& input);

}  // namespace zelvo::ingest

#pragma once
// Finding the article body of a fetched page with CSS selectors.

#include <optional>
#include <string>
#include <string_view>

#include "common/url/url.hpp"
#include "ingest/fetch/ingest_settings.hpp"

namespace zelvo::ingest {

// The article text of a page: the texts of the paragraphs, h2/h3 headings
// and list items of its article container, one per line.
//
// On `themed_news_host` the container is the first td-post-content element
// and the lines stop before the first one that starts with "TAGS". Elsewhere,
// or when that gives fewer than 60 words, the first element matching each of
// article, .entry-content, .post-content, .single-content,
// .td-post-content, .article-content and #content is tried in turn, and the
// first with 60 or more words is taken. Without one, the result is the text
// a reader sees on the whole page: its text nodes outside script, style,
// noscript and template elements, joined by single spaces and left untrimmed.
std::string select_article_text(
    const Url& url, std::string_view html,
    std::string_view themed_news_host = ingest_hosts().themed_news_host);

// The article text of select_article_text, with the side text
// (html::side_text: code blocks, table cells, quotations) of the container
// it was taken from. The finders read the container's lines with a link
// that a wbr lets wrap as one word, and with the JSON that the report shows
// in a division (a decoded configuration; not data for the page's scripts,
// html::is_script_data) in its place among them, in place of the text when
// that differs. When no container qualified, the whole page's text
// holds everything but the lines of its code, so the side text is then the
// page's code blocks alone (html::SideParts::code_only), and the finders
// read the page's text beside them in its lines (html::text_beside_code) in
// place of the text, whose single spaces glue a rule to the words before it.
struct SelectedArticle {
  std::string text;
  std::string side_text;
  std::optional<std::string> reader_text{};  // none: the text is read
};
SelectedArticle select_article(const Url& url, std::string_view html,
                               std::string_view themed_news_host = ingest_hosts().themed_news_host);

}  // namespace zelvo::ingest

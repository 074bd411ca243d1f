#include "ingest/article/article_selection.hpp"

#include <array>
#include <utility>
#include <vector>

#include "common/html/css_selector.hpp"
#include "common/html/html.hpp"
#include "common/html/prose_line.hpp"
#include "common/html/side_text.hpp"
#include "common/text/text.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::size_t kMinArticleWords = 60;
constexpr std::string_view kThemedStopPrefix = "TAGS";

const html::Selector& content_elements() {
  static const html::Selector kContent{"p, h2, h3, li"};
  return kContent;
}

// The trimmed, non-empty texts of the content elements below `container`
// (html::prose_line_text, the line before each its label); with
// `stop_at_tags`, up to the first that starts with "TAGS".
std::vector<std::string> content_lines(html::Element container, bool stop_at_tags) {
  std::vector<std::string> lines;
  for (const auto& element : html::select_all(container, content_elements())) {
    std::string text = html::prose_line_text(element, lines.empty() ? "" : lines.back());
    const std::string_view line = text::trim(text);
    if (line.empty()) continue;
    if (stop_at_tags && line.starts_with(kThemedStopPrefix)) break;
    if (line.size() == text.size()) {
      lines.push_back(std::move(text));
    } else {
      lines.emplace_back(line);
    }
  }
  return lines;
}

// Whether the lines hold at least kMinArticleWords words (counting stops
// there: a huge page is not read to its end for it).
bool has_article_words(const std::vector<std::string>& lines) {
  std::size_t words = 0;
  for (const auto& line : lines) {
    words += text::word_count_up_to(line, kMinArticleWords - words);
    if (words >= kMinArticleWords) return true;
  }
  return false;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::size_t size = lines.size();
  for (const auto& line : lines) size += line.size();
  std::string joined;
  joined.reserve(size);
  for (const auto& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

SelectedArticle from_container(html::Element container, const std::vector<std::string>& lines) {
  return {.text = joined_lines(lines), .side_text = html::side_text(container)};
}

std::optional<SelectedArticle> themed_site_text(const html::Document& document) {
  static const html::Selector kContainer{"div.td-post-content, article .td-post-content"};
  const auto container = html::select_first(document, kContainer);
  if (!container) return std::nullopt;
  const auto lines = content_lines(*container, true);
  if (!has_article_words(lines)) return std::nullopt;
  return from_container(*container, lines);
}

std::optional<SelectedArticle> generic_container_text(const html::Document& document) {
  static const std::array<html::Selector, 7> kContainers = {
      html::Selector("article"),          html::Selector(".entry-content"),
      html::Selector(".post-content"),    html::Selector(".single-content"),
      html::Selector(".td-post-content"), html::Selector(".article-content"),
      html::Selector("#content"),
  };
  for (const auto& selector : kContainers) {
    const auto container = html::select_first(document, selector);
    if (!container) continue;
    const auto lines = content_lines(*container, false);
    if (has_article_words(lines)) return from_container(*container, lines);
  }
  return std::nullopt;
}

}  // namespace

SelectedArticle select_article(const Url& url, std::string_view html,
                               std::string_view themed_news_host) {
  const auto document = html::Document::parse(html);
  if (url.host() == themed_news_host) {
    if (auto selected = themed_site_text(document)) return std::move(*selected);
  }
  if (auto selected = generic_container_text(document)) return std::move(*selected);
  const html::Element page = document.root();
  return {.text = page.text(" ", html::TextFilter::skip_page_code),
          .side_text = html::side_text(page, html::SideParts::code_only),
          .reader_text = html::text_beside_code(page)};
}

std::string select_article_text(const Url& url, std::string_view html,
                                std::string_view themed_news_host) {
  return select_article(url, html, themed_news_host).text;
}

}  // namespace zelvo::ingest

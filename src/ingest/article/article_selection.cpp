#include "ingest/article/article_selection.hpp"

#include <array>
#include <utility>
#include <vector>

#include "common/html/css_selector.hpp"
#include "common/html/html.hpp"
#include "common/html/page_code.hpp"
#include "common/html/prose_line.hpp"
#include "common/html/side_text.hpp"
#include "common/text/text.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::size_t kMinArticleWords = 60;
constexpr std::string_view kThemedStopPrefix = "TAGS";

// The content elements (p, h2, h3, li) and the divisions a configuration may
// be shown in.
const html::Selector& read_elements() {
  static const html::Selector kRead{"p, h2, h3, li, div"};
  return kRead;
}

// The lines of a container: the stored ones, and those the finders read,
// which are the same but for a link that a wbr lets wrap (one word there)
// and a configuration that the report shows as JSON in a division.
struct ContainerLines {
  std::vector<std::string> stored;
  std::vector<std::string> read;
};

// Whether a media player below `container` holds the element.
bool inside_player(html::Element element, html::Element container) {
  for (auto parent = element.parent(); parent && *parent != container; parent = parent->parent()) {
    if (html::is_media_player(*parent)) return true;
  }
  return false;
}

// The JSON text a division of the container shows the reader (not data for
// the page's scripts, not inside a player), trimmed; none for any other
// division, or for one whose paragraphs or items are read in their own right.
std::optional<std::string> shown_json(html::Element division, html::Element container) {
  static const html::Selector kBlocks{"p, h2, h3, li, div, pre, table"};
  if (html::select_first(division, kBlocks)) return std::nullopt;
  const std::string text = division.text(" ", html::TextFilter::skip_page_code);
  if (!html::is_json_data(text) || html::is_media_player(division) ||
      html::is_script_data(division, container) || inside_player(division, container)) {
    return std::nullopt;
  }
  return std::string(text::trim(text));
}

// The trimmed, non-empty texts of the content elements below `container`
// (html::prose_line_text, the line before each its label); with
// `stop_at_tags`, up to the first that starts with "TAGS".
ContainerLines content_lines(html::Element container, bool stop_at_tags) {
  static const html::Selector kWordBreak{"wbr"};
  ContainerLines lines;
  for (const auto& element : html::select_all(container, read_elements())) {
    if (element.local_name() == "div") {
      if (auto json = shown_json(element, container)) lines.read.push_back(std::move(*json));
      continue;
    }
    std::string text =
        html::prose_line_text(element, lines.stored.empty() ? "" : lines.stored.back());
    const std::string_view line = text::trim(text);
    if (line.empty()) continue;
    if (stop_at_tags && line.starts_with(kThemedStopPrefix)) break;
    if (html::select_first(element, kWordBreak)) {
      lines.read.emplace_back(text::trim(html::text_joined_at_wbr(element)));
    } else {
      lines.read.emplace_back(line);
    }
    if (line.size() == text.size()) {
      lines.stored.push_back(std::move(text));
    } else {
      lines.stored.emplace_back(line);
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

SelectedArticle from_container(html::Element container, const ContainerLines& lines) {
  SelectedArticle selected{.text = joined_lines(lines.stored),
                           .side_text = html::side_text(container)};
  if (lines.read != lines.stored) selected.reader_text = joined_lines(lines.read);
  return selected;
}

std::optional<SelectedArticle> themed_site_text(const html::Document& document) {
  static const html::Selector kContainer{"div.td-post-content, article .td-post-content"};
  const auto container = html::select_first(document, kContainer);
  if (!container) return std::nullopt;
  const auto lines = content_lines(*container, true);
  if (!has_article_words(lines.stored)) return std::nullopt;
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
    if (has_article_words(lines.stored)) return from_container(*container, lines);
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
